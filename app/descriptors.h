#pragma once
// Descriptors the program was started with (the launcher's lock on the data folder among them)
// are kept for the program itself but not handed on to what it starts: a web browser or text
// editor opened from the program would otherwise hold the folder's lock after the program
// ended, and the time clock could not be started again while it runs.

namespace qtc {

// Marks every open descriptor above standard error close-on-exec. Returns how many it marked.
int closeInheritedOnExec();

}  // namespace qtc
