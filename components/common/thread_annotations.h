// Clang thread-safety annotations: what a lock guards and in which order
// locks are taken, stated where the compiler checks it.
//
// With Clang and -Wthread-safety (-Wthread-safety-beta for the order) a read
// or write of a GUARDED_BY field without its lock, a call of a REQUIRES
// function without the lock, a lock taken while an EXCLUDES function's lock
// is held, or a lock taken out of its ACQUIRED_BEFORE/ACQUIRED_AFTER order is
// a warning (an error under -Werror). Other compilers see empty macros, so
// the annotations cost nothing anywhere. The lock types that carry them are
// in common/mutex.h.
#pragma once

#if defined(__clang__)
#define SOLVENBY_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SOLVENBY_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (`CAPABILITY("mutex")`).
#define CAPABILITY(x) SOLVENBY_THREAD_ANNOTATION(capability(x))
// A type whose object holds a lock from construction to destruction.
#define SCOPED_CAPABILITY SOLVENBY_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only with the lock held.
#define GUARDED_BY(x) SOLVENBY_THREAD_ANNOTATION(guarded_by(x))
// A pointer field whose target is read or written only with the lock held.
#define PT_GUARDED_BY(x) SOLVENBY_THREAD_ANNOTATION(pt_guarded_by(x))
// On a lock: the locks that are taken after it when both are held.
#define ACQUIRED_BEFORE(...) SOLVENBY_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// On a lock: the locks that are taken before it when both are held.
#define ACQUIRED_AFTER(...) SOLVENBY_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A function called with the locks held (and still held on return).
#define REQUIRES(...) SOLVENBY_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks and returns holding them.
#define ACQUIRE(...) SOLVENBY_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The same in shared (reader) mode, for a lock that has one (SharedMutex).
#define REQUIRES_SHARED(...) SOLVENBY_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) SOLVENBY_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) SOLVENBY_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// A scoped lock's release, whichever mode it holds.
#define RELEASE_GENERIC(...) SOLVENBY_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// A function that takes the lock only if it is free, answering `x` (true)
// when it took it.
#define TRY_ACQUIRE(...) SOLVENBY_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that lets go of locks held on entry.
#define RELEASE(...) SOLVENBY_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the locks itself: calling it with one held is an error.
#define EXCLUDES(...) SOLVENBY_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function after whose call the lock counts as held to the end of the
// caller's scope (a check of a holder the analysis cannot see, such as a
// callback run under a lock its caller took).
#define ASSERT_CAPABILITY(x) SOLVENBY_THREAD_ANNOTATION(assert_capability(x))
// A function that answers (a reference to) the lock `x`, so callers may
// name the lock through it.
#define RETURN_CAPABILITY(x) SOLVENBY_THREAD_ANNOTATION(lock_returned(x))
// Turns the check off for one function; say why beside each use.
#define NO_THREAD_SAFETY_ANALYSIS SOLVENBY_THREAD_ANNOTATION(no_thread_safety_analysis)
