#pragma once
// The seccomp filter that keeps a child from starting processes of its own. Installed in the
// child between its resource limits and the start of its program, so the program never runs
// without it: fork and vfork fail with EPERM, clone fails with EPERM unless it makes a thread of
// the same process (CLONE_THREAD), and clone3 fails with ENOSYS so that the C library makes its
// threads with clone instead. Every other call is allowed; a call made through another
// architecture's interface (32-bit calls from a 64-bit program) ends the process.
struct sock_fprog;

namespace kavro::common {

// The filter program (constant, built once), or nullptr on an architecture it is not written
// for. Installing it needs PR_SET_NO_NEW_PRIVS first.
const sock_fprog* new_process_filter();

}  // namespace kavro::common
