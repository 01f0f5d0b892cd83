// Process entry. The desktop shell is not built yet: the program only starts and ends.
int main() { return 0; }
