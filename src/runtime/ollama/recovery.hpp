#pragma once

// Start-up recovery of a model server left running by an earlier run of the program.
namespace tolvane::ollama {

// Looks once at the marker "runtime.pid": forgets a pid that is no longer a live "ollama serve" of
// this user, adopts a healthy one as owned (so the window close stops it), or kills an unhealthy one
// and starts a replacement. Writes one diagnostic line per outcome; never fails. Call it once on the
// main thread before the window exists; it may block for a few seconds.
void recover_owned_ollama();

} // namespace tolvane::ollama
