// Process entry: hands the whole run to the application.
#include "lib/run.hpp"

int main(int argc, char** argv) { kavro::app::run(argc, argv); }
