/*
 * Holds a fixed BPF program that the kernel runs at each system call of a process it is installed
 * in. The program checks the architecture first, then the call number, and loads clone's flags
 * only when the number is clone's. Each path ends in one of four results: allow, EPERM, ENOSYS or
 * the end of the process.
 */
#include "common/new_process_filter.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace kavro::common {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
// x32 calls share the architecture value and carry this bit in their number.
constexpr unsigned kForeignCallBit = 0x40000000U;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
// Zero stands for no such bit. Instruction 4 then compares with 0xFFFFFFFF instead, because every
// number is at least 0 and the jump would refuse all calls.
constexpr unsigned kForeignCallBit = 0;
#endif

#if defined(__x86_64__) || defined(__aarch64__)

constexpr sock_filter statement(unsigned short code, unsigned k) { return sock_filter{code, 0, 0, k}; }
// For example, in instruction 8 a clone skips one instruction and lands on 10, while another
// number skips none and lands on 9. An instruction added or removed shifts the offset of each jump
// that crosses it.
constexpr sock_filter jump(unsigned short code, unsigned k, unsigned char if_true, unsigned char if_false) {
  return sock_filter{code, if_true, if_false, k};
}

constexpr unsigned kArchOffset = offsetof(seccomp_data, arch);
constexpr unsigned kNumberOffset = offsetof(seccomp_data, nr);
// The low 32 bits of the first argument (clone's flags) on these little-endian machines.
constexpr unsigned kFlagsOffset = offsetof(seccomp_data, args);

constexpr unsigned kAllow = SECCOMP_RET_ALLOW;
// The low 16 bits of the result carry the errno that the caller sees.
constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr unsigned kUnsupported = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
constexpr unsigned kEnd = SECCOMP_RET_KILL_PROCESS;

#if defined(__x86_64__)
constexpr unsigned kFork = __NR_fork;
constexpr unsigned kVfork = __NR_vfork;
#else
// No fork or vfork calls here: the numbers below can never match a real call.
constexpr unsigned kFork = 0xFFFFFFFFU;
constexpr unsigned kVfork = 0xFFFFFFFEU;
#endif

// Jump offsets count the instructions skipped after the jump.
constexpr std::array<sock_filter, 15> kProgram{{
    /* 0 */ statement(BPF_LD | BPF_W | BPF_ABS, kArchOffset),
    /* 1 */ jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
    /* 2 */ statement(BPF_RET | BPF_K, kEnd),
    /* 3 */ statement(BPF_LD | BPF_W | BPF_ABS, kNumberOffset),
    /* 4 */ jump(BPF_JMP | BPF_JGE | BPF_K, kForeignCallBit == 0 ? 0xFFFFFFFFU : kForeignCallBit, 9, 0),
    /* 5 */ jump(BPF_JMP | BPF_JEQ | BPF_K, kFork, 8, 0),
    /* 6 */ jump(BPF_JMP | BPF_JEQ | BPF_K, kVfork, 7, 0),
    /* 7 */ jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 5, 0),
    /* 8 */ jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
    /* 9 */ statement(BPF_RET | BPF_K, kAllow),
    /* 10 */ statement(BPF_LD | BPF_W | BPF_ABS, kFlagsOffset),
    /* 11 */ jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 2),
    /* 12 */ statement(BPF_RET | BPF_K, kAllow),
    /* 13 */ statement(BPF_RET | BPF_K, kUnsupported),
    /* 14 */ statement(BPF_RET | BPF_K, kRefuse),
}};

#endif

}  // namespace

const sock_fprog* new_process_filter() {
#if defined(__x86_64__) || defined(__aarch64__)
  // sock_fprog takes a pointer to non-const, hence the cast; the array is constant, so nothing may
  // write through it.
  static const sock_fprog program{static_cast<unsigned short>(kProgram.size()),
                                  const_cast<sock_filter*>(kProgram.data())};
  return &program;
#else
  return nullptr;
#endif
}

}  // namespace kavro::common
