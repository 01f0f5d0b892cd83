#pragma once
// libzip is opened on the first call of one of its functions, not when the program starts: most
// runs of the command host open no archive, and libzip brings libcrypto, zlib and bzip2 with it.
//
// This library defines the libzip functions that the archive readers and writers call, with
// libzip's own names and types, so their code is unchanged; each forwards to the real function
// once the library is open. When libzip cannot be opened, the functions that come first fail as
// libzip itself reports a failure (the opening functions return null with ZIP_ER_INTERNAL) and the
// initialisers still initialise, so no handle ever reaches the others.
namespace kavro::common::zip_loader {

// True once libzip has been opened in this process (for tests and diagnostics).
bool zip_loaded();

}  // namespace kavro::common::zip_loader
