#pragma once

namespace rt {

// Keeps the terminal of a normal start quiet: the browser engine prints a
// page of its graphics settings at every start as information, which reads
// like an error to a shop. Its warnings and errors still show, and
// QT_LOGGING_RULES in the environment still turns the notes back on. Called
// before the application is made.
void QuietEngineNotes();

} // namespace rt
