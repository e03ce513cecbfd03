#pragma once
// A prompt stop of the station (SIGTERM, a console interrupt): from the
// moment it is asked the tool server acknowledges no more results (the tools
// keep them and send them again later), and the main worker tells the GUI to
// close at once. Asking is async-signal-safe: a signal handler may do it.
// Any thread.

// Asks for the stop and wakes the descriptor registered below, if any.
void request_prompt_stop() noexcept;
bool prompt_stop_requested() noexcept;
// Forgets a request (a test that asked for one, before the next station).
void clear_prompt_stop() noexcept;
// An eventfd or pipe written (8 bytes of 1) when the stop is asked: the
// main worker's wake-up. -1 for none.
void set_prompt_stop_wake_fd(int fd) noexcept;
