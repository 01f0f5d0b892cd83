// Process entry: hands the whole run to the application.
#include "app/window/run.hpp"

int main(int argc, char** argv) { kavro::app::run(argc, argv); }
