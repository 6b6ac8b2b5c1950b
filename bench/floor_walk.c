/* The floor for the scanner benchmark: the least work any scanner of a tree must do. Lists
 * every folder and reads the metadata of every entry once, without following links and
 * without leaving the file system, with THREADS threads sharing one stack of folders to visit;
 * sums the allocated blocks and builds nothing else.
 *
 *   kestrin_floor_walk DIR THREADS      prints "BYTES ENTRIES"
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

static void visit(const char* path, uint64_t* bytes, uint64_t* entries) {
  char buf[32768];
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      struct dirent64* d = (struct dirent64*)(buf + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      ++*entries;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      *bytes += (uint64_t)st.st_blocks * 512;
      if (S_ISDIR(st.st_mode) && st.st_dev == root_dev) push(path, name);
    }
  }
  close(fd);
}

static void* worker(void* arg) {
  (void)arg;
  uint64_t bytes = 0, entries = 0;
  pthread_mutex_lock(&lock);
  for (;;) {
    while (stack == NULL && busy > 0) pthread_cond_wait(&wake, &lock);
    if (stack == NULL) break; /* nothing queued and nobody who could queue more */
    struct pending* p = stack;
    stack = p->next;
    ++busy;
    pthread_mutex_unlock(&lock);
    visit(p->path, &bytes, &entries);
    free(p);
    pthread_mutex_lock(&lock);
    if (--busy == 0 && stack == NULL) pthread_cond_broadcast(&wake);
  }
  total_bytes += bytes;
  total_entries += entries;
  pthread_mutex_unlock(&lock);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DIR THREADS\n", argv[0]);
    return 2;
  }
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
