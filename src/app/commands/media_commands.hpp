#pragma once
// The commands of the generated-media store: vertex_media_read (an item's bytes as Base64 with
// its MIME type) and vertex_media_save (the native save dialog, then a copy where the person
// chose). Both run their file work on the blocking pool, under the private storage root.
namespace kavro::app {

class CommandBodies;

void register_media_commands(CommandBodies& bodies);

}  // namespace kavro::app
