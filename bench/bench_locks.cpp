// Locks and queues of the common library beside a process-shared robust pthread
// mutex doing the same work, uncontended and contended by 2, 4 and 8 processes.
// Every lock lives in a shared segment that each process maps at its own address.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/common.h"
#include "platform/shm.h"

namespace {

using namespace tv::common;

constexpr int kEntriesPerProcess = 4;
constexpr int kMaxProcesses = 8;

struct Entry {
  RCRELQUEENT_DEF link;
  uint64_t payload;
};

struct Shared {
  OWNERLOCK_DEF owner;
  alignas(64) RCSPINLOCK_DEF spin;
  alignas(64) pthread_mutex_t mutex;
  alignas(64) RCRELQUE_DEF queue;        // guarded by its own spin lock
  alignas(64) RCRELQUE_DEF plain_queue;  // guarded by the pthread mutex
  alignas(64) uint64_t counter;
  Entry entries[2][kMaxProcesses * kEntriesPerProcess];
};

Shared* make_shared_area(tv::platform::ShmSegment* seg) {
  std::string name = "bench.locks." + std::to_string(getpid());
  if (tv::platform::shm_open_map(name.c_str(), tv::platform::ShmOpen::kCreateExclusive, sizeof(Shared),
                                 seg) != 0) {
    std::abort();
  }
  (void)tv::platform::shm_unlink(name.c_str());
  auto* s = new (seg->addr) Shared{};
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s->mutex, &a);
  pthread_mutexattr_destroy(&a);
  rcspin_init(&s->spin);
  relque_ctor(&s->queue);
  relque_init(&s->queue);
  relque_init_plain(&s->plain_queue);
  return s;
}

void robust_lock(pthread_mutex_t* m) {
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

// The work under each lock kind: one guarded increment.
enum Work { kOwnerLock, kIpcLock, kRcSpin, kPthread, kQueueRcSpin, kQueuePthread };

inline void one_op(Shared* s, Work w, Entry*& mine) {
  switch (w) {
    case kOwnerLock:
      ownerlock_acquire(&s->owner);
      s->counter++;
      ownerlock_release(&s->owner);
      break;
    case kIpcLock:
      (void)ipclock_acquire(&s->owner, 0);
      s->counter++;
      ownerlock_release(&s->owner);
      break;
    case kRcSpin:
      rcspin_acquire(&s->spin, __LINE__, "bench");
      s->counter++;
      rcspin_release(&s->spin);
      break;
    case kPthread:
      robust_lock(&s->mutex);
      s->counter++;
      pthread_mutex_unlock(&s->mutex);
      break;
    case kQueueRcSpin: {
      // Insert the entry we hold, take the head: it becomes the one we hold.
      relque_insert_tail(&s->queue, &mine->link);
      mine = reinterpret_cast<Entry*>(relque_remove_head(&s->queue));
      break;
    }
    case kQueuePthread:
      // The same two locked operations as relque_insert_tail + relque_remove_head.
      robust_lock(&s->mutex);
      relque_insert_tail_unlocked(&s->plain_queue, &mine->link);
      pthread_mutex_unlock(&s->mutex);
      robust_lock(&s->mutex);
      mine = reinterpret_cast<Entry*>(relque_remove_head_unlocked(&s->plain_queue));
      pthread_mutex_unlock(&s->mutex);
      break;
  }
}

void prefill(Shared* s, int procs) {
  // Every process holds one entry; the others start on the queues.
  relque_reset(&s->plain_queue);
  relque_term_locked(&s->queue);
  relque_ctor(&s->queue);
  relque_init(&s->queue);
  for (int i = procs; i < procs * kEntriesPerProcess; ++i) {
    std::memset(&s->entries[0][i].link, 0, sizeof(RCRELQUEENT_DEF));
    std::memset(&s->entries[1][i].link, 0, sizeof(RCRELQUEENT_DEF));
    relque_insert_tail(&s->queue, &s->entries[0][i].link);
    relque_insert_tail_unlocked(&s->plain_queue, &s->entries[1][i].link);
  }
}

void BM_Uncontended(benchmark::State& state, Work w) {
  tv::platform::ShmSegment seg;
  Shared* s = make_shared_area(&seg);
  prefill(s, 1);
  Entry* mine = &s->entries[w == kQueuePthread ? 1 : 0][0];
  for (auto _ : state) one_op(s, w, mine);
  state.SetItemsProcessed(state.iterations());
  tv::platform::shm_close(&seg);
}

// N processes, each mapping the segment again, run `ops` operations each after a
// common start; the time is from the start signal to the last child's end.
void BM_Contended(benchmark::State& state, Work w) {
  const int procs = int(state.range(0));
  const int ops = 200000 / procs;
  tv::platform::ShmSegment seg;
  Shared* s = make_shared_area(&seg);
  for (auto _ : state) {
    prefill(s, procs);
    int go[2];
    if (pipe(go) != 0) std::abort();
    pid_t kids[kMaxProcesses];
    for (int p = 0; p < procs; ++p) {
      kids[p] = fork();
      if (kids[p] == 0) {
        close(go[1]);
        tv::platform::ShmSegment mine_seg;
        if (tv::platform::shm_map_again(seg, &mine_seg) != 0) _exit(2);
        Shared* ms = static_cast<Shared*>(mine_seg.addr);
        Entry* mine = &ms->entries[w == kQueuePthread ? 1 : 0][p];
        char c;
        if (read(go[0], &c, 1) != 0) _exit(3);  // wait for the start (pipe closed)
        for (int i = 0; i < ops; ++i) one_op(ms, w, mine);
        _exit(0);
      }
    }
    close(go[0]);
    auto start = std::chrono::steady_clock::now();
    close(go[1]);  // start everyone at once
    for (int p = 0; p < procs; ++p) {
      int st;
      waitpid(kids[p], &st, 0);
    }
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(ops) * procs);
  tv::platform::shm_close(&seg);
}

BENCHMARK_CAPTURE(BM_Uncontended, ownerlock, kOwnerLock);
BENCHMARK_CAPTURE(BM_Uncontended, ipclock, kIpcLock);
BENCHMARK_CAPTURE(BM_Uncontended, rcspinlock, kRcSpin);
BENCHMARK_CAPTURE(BM_Uncontended, pthread_robust_mutex, kPthread);
BENCHMARK_CAPTURE(BM_Uncontended, queue_rcspin, kQueueRcSpin);
BENCHMARK_CAPTURE(BM_Uncontended, queue_pthread_robust_mutex, kQueuePthread);

#define TV_CONTENDED(name, work) \
  BENCHMARK_CAPTURE(BM_Contended, name, work)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)
TV_CONTENDED(ownerlock, kOwnerLock);
TV_CONTENDED(ipclock, kIpcLock);
TV_CONTENDED(rcspinlock, kRcSpin);
TV_CONTENDED(pthread_robust_mutex, kPthread);
TV_CONTENDED(queue_rcspin, kQueueRcSpin);
TV_CONTENDED(queue_pthread_robust_mutex, kQueuePthread);

}  // namespace

BENCHMARK_MAIN();
