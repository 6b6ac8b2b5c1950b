/* The floor for the scanner benchmark: the least work any scanner of a tree must do. Lists
 * every folder and reads the metadata of every entry once, without following links and
 * without leaving the file system, with THREADS threads sharing one stack of folders to visit;
 * sums the allocated blocks and builds nothing else.
 *
 *   kestrin_floor_walk DIR THREADS [uring]      prints "BYTES ENTRIES"
 *
 * With "uring" (when built with liburing) each thread reads the metadata of a folder's entries
 * in batches through its own io_uring (IORING_OP_STATX), one submission a batch instead of one
 * system call an entry: the way a scanner could batch its metadata reads, measured beside the
 * plain one.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef KESTRIN_HAVE_URING
#include <liburing.h>
#include <sys/sysmacros.h>
#endif

struct pending {
  struct pending* next;
  char path[];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static struct pending* stack;
static int busy;
static dev_t root_dev;
static uint64_t total_bytes, total_entries;

static void push(const char* dir, const char* name) {
  size_t dl = strlen(dir), nl = strlen(name);
  struct pending* p = malloc(sizeof *p + dl + nl + 2);
  memcpy(p->path, dir, dl);
  p->path[dl] = '/';
  memcpy(p->path + dl + 1, name, nl + 1);
  pthread_mutex_lock(&lock);
  p->next = stack;
  stack = p;
  pthread_cond_signal(&wake);
  pthread_mutex_unlock(&lock);
}

/* A folder's listing, read with getdents64 into a buffer on the caller's stack. */
struct listing {
  int fd;
  ssize_t len, pos;
  char buf[32768];
};

static int open_listing(struct listing* l, const char* path) {
  l->fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  l->len = l->pos = 0;
  return l->fd >= 0;
}

/* The next entry's name, "." and ".." left out, or NULL at the end. */
static const char* next_name(struct listing* l) {
  for (;;) {
    if (l->pos >= l->len) {
      l->len = getdents64(l->fd, l->buf, sizeof l->buf);
      l->pos = 0;
      if (l->len <= 0) return NULL;
    }
    struct dirent64* d = (struct dirent64*)(l->buf + l->pos);
    l->pos += d->d_reclen;
    const char* name = d->d_name;
    if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) return name;
  }
}

static void visit(const char* path, uint64_t* bytes, uint64_t* entries) {
  struct listing l; /* not zeroed: the buffer is only read after getdents64 fills it */
  if (!open_listing(&l, path)) return;
  const char* name;
  while ((name = next_name(&l)) != NULL) {
    struct stat st;
    ++*entries;
    if (fstatat(l.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    *bytes += (uint64_t)st.st_blocks * 512;
    if (S_ISDIR(st.st_mode) && st.st_dev == root_dev) push(path, name);
  }
  close(l.fd);
}

#ifdef KESTRIN_HAVE_URING
enum { kBatch = 256 };

struct batch {
  struct io_uring ring;
  struct statx meta[kBatch];
  char names[kBatch][256];
  int count;
};

static void finish_batch(struct batch* b, const char* path, uint64_t* bytes) {
  if (b->count == 0) return;
  io_uring_submit_and_wait(&b->ring, (unsigned)b->count);
  for (int k = 0; k < b->count; ++k) {
    struct io_uring_cqe* cqe;
    if (io_uring_wait_cqe(&b->ring, &cqe) != 0) break;
    const int i = (int)cqe->user_data, res = cqe->res;
    io_uring_cqe_seen(&b->ring, cqe);
    if (res < 0) continue;
    const struct statx* st = &b->meta[i];
    *bytes += (uint64_t)st->stx_blocks * 512;
    if (S_ISDIR(st->stx_mode) && makedev(st->stx_dev_major, st->stx_dev_minor) == root_dev)
      push(path, b->names[i]);
  }
  b->count = 0;
}

static void visit_uring(struct batch* b, const char* path, uint64_t* bytes, uint64_t* entries) {
  struct listing l; /* not zeroed: the buffer is only read after getdents64 fills it */
  if (!open_listing(&l, path)) return;
  const char* name;
  while ((name = next_name(&l)) != NULL) {
    ++*entries;
    const int i = b->count++;
    const size_t len = strlen(name); /* at most NAME_MAX, 255 */
    memcpy(b->names[i], name, len < sizeof b->names[i] ? len + 1 : sizeof b->names[i]);
    struct io_uring_sqe* sqe = io_uring_get_sqe(&b->ring);
    io_uring_prep_statx(sqe, l.fd, b->names[i], AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        STATX_TYPE | STATX_MODE | STATX_BLOCKS, &b->meta[i]);
    sqe->user_data = (uint64_t)i;
    if (b->count == kBatch) finish_batch(b, path, bytes);
  }
  finish_batch(b, path, bytes);
  close(l.fd);
}
#endif

static int use_uring;

static void* worker(void* arg) {
  (void)arg;
#ifdef KESTRIN_HAVE_URING
  struct batch* b = NULL;
  if (use_uring) {
    b = calloc(1, sizeof *b);
    if (b == NULL || io_uring_queue_init(kBatch, &b->ring, 0) != 0) {
      fprintf(stderr, "io_uring is not available here\n");
      exit(1);
    }
  }
#endif
  uint64_t bytes = 0, entries = 0;
  pthread_mutex_lock(&lock);
  for (;;) {
    while (stack == NULL && busy > 0) pthread_cond_wait(&wake, &lock);
    if (stack == NULL) break; /* nothing queued and nobody who could queue more */
    struct pending* p = stack;
    stack = p->next;
    ++busy;
    pthread_mutex_unlock(&lock);
#ifdef KESTRIN_HAVE_URING
    if (b != NULL)
      visit_uring(b, p->path, &bytes, &entries);
    else
#endif
      visit(p->path, &bytes, &entries);
    free(p);
    pthread_mutex_lock(&lock);
    if (--busy == 0 && stack == NULL) pthread_cond_broadcast(&wake);
  }
  total_bytes += bytes;
  total_entries += entries;
  pthread_mutex_unlock(&lock);
#ifdef KESTRIN_HAVE_URING
  if (b != NULL) {
    io_uring_queue_exit(&b->ring);
    free(b);
  }
#endif
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[3], "uring") == 0)) {
    fprintf(stderr, "usage: %s DIR THREADS [uring]\n", argv[0]);
    return 2;
  }
  use_uring = argc == 4;
#ifndef KESTRIN_HAVE_URING
  if (use_uring) {
    fprintf(stderr, "built without liburing\n");
    return 2;
  }
#endif
  int threads = atoi(argv[2]);
  if (threads < 1) threads = 1;
  struct stat st;
  if (lstat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
    perror(argv[1]);
    return 1;
  }
  root_dev = st.st_dev;
  total_bytes = (uint64_t)st.st_blocks * 512;
  struct pending* root = malloc(sizeof *root + strlen(argv[1]) + 1);
  strcpy(root->path, argv[1]);
  root->next = NULL;
  stack = root;
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  for (int i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, worker, NULL);
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  printf("%llu %llu\n", (unsigned long long)total_bytes, (unsigned long long)total_entries);
  return 0;
}
