// Writes the benchmark tree: project-like folders (sources, package folders with nested
// packages, object stores, build outputs) holding small files of many sizes, symbolic links,
// fifos and names that are not valid UTF-8. The same arguments always give the same tree.
//
//   kestrin_make_tree [--linked | --paired] DIR [PROJECTS]   (DIR must not exist; 41 projects
//   make about 600,000 entries)
//
// With --linked every regular file but a pool of 1,024 is a hard link to one of the pool, so a
// tree of ten million entries needs inodes only for its folders and its other entries, and disk
// space only for the pool: the scale series of `make bench`. With --paired every sixth file is a
// second name of the file made before it in the same folder, so a third of the files have two
// links, as in a tree that a copy with hard links or a package store shares in part.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t rng_state = 0x9E3779B97F4A7C15ull;

std::uint64_t next_random() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

// A number in [lo, hi].
unsigned pick(unsigned lo, unsigned hi) {
  return lo + static_cast<unsigned>(next_random() % (hi - lo + 1));
}

std::uint64_t entries = 0;
char payload[128 * 1024];

[[noreturn]] void die(const char* what, const std::string& name) {
  std::fprintf(stderr, "make_tree: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

// Small files dominate, as in real trees: a third empty, most under 8 KiB, a few larger.
std::size_t file_size() {
  const unsigned r = pick(0, 999);
  if (r < 300) return 0;
  if (r < 800) return pick(1, 4096);
  if (r < 985) return pick(4097, 16384);
  return pick(16385, sizeof payload);
}

// The pool of --linked: its folder and how many of its files exist so far.
int pool_dir = -1;
unsigned pool_files = 0;
constexpr unsigned kPoolSize = 1024;

// --paired: the files made so far, and the folder and name of the last one written.
bool paired = false;
std::uint64_t paired_files = 0;
int last_dir = -1;
std::string last_name;

// Writes the file `name` in `dir` with a size drawn from the generator.
void write_file(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("create", name);
  const std::size_t size = file_size();
  if (size > 0 && ::write(fd, payload, size) != static_cast<ssize_t>(size)) die("write", name);
  ::close(fd);
}

void make_file(int dir, const std::string& name) {
  ++entries;
  if (paired) {
    if (++paired_files % 6 == 0 && dir == last_dir &&
        ::linkat(dir, last_name.c_str(), dir, name.c_str(), 0) == 0)
      return;
    write_file(dir, name);
    last_dir = dir;
    last_name = name;
    return;
  }
  if (pool_dir < 0) return write_file(dir, name);
  // The pool's files are written first; once it is full, each file links to one drawn from it.
  std::string target;
  if (pool_files < kPoolSize) {
    target = std::to_string(pool_files++);
    write_file(pool_dir, target);
  } else {
    target = std::to_string(pick(0, kPoolSize - 1));
  }
  if (::linkat(pool_dir, target.c_str(), dir, name.c_str(), 0) != 0) die("link", name);
}

int make_dir(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0755) != 0) die("mkdir", name);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die("open", name);
  ++entries;
  return fd;
}

void make_link(int dir, const std::string& name, const std::string& target) {
  if (::symlinkat(target.c_str(), dir, name.c_str()) != 0) die("symlink", name);
  ++entries;
}

void make_fifo(int dir, const std::string& name) {
  if (::mkfifoat(dir, name.c_str(), 0644) != 0) die("mkfifo", name);
  ++entries;
}

void files(int dir, unsigned count, const char* stem, const char* ext) {
  for (unsigned i = 0; i < count; ++i) make_file(dir, stem + std::to_string(i) + ext);
}

// A source tree: modules of packages of files, a few levels deep.
void source_tree(int dir, unsigned depth) {
  files(dir, pick(3, 14), "file_", depth % 2 ? ".c" : ".h");
  if (depth == 0) return;
  const unsigned subs = pick(1, 4);
  for (unsigned i = 0; i < subs; ++i) {
    const int sub = make_dir(dir, "module_" + std::to_string(i));
    source_tree(sub, depth - 1);
    ::close(sub);
  }
}

// One installed package, sometimes with its own nested packages.
void package(int parent, const std::string& name, bool nested) {
  const int pkg = make_dir(parent, name);
  make_file(pkg, "package.json");
  make_file(pkg, "README.md");
  make_file(pkg, "index.js");
  const int lib = make_dir(pkg, "lib");
  files(lib, pick(2, 12), "part", ".js");
  if (pick(0, 3) == 0) {
    const int types = make_dir(lib, "types");
    files(types, pick(1, 5), "t", ".d.ts");
    ::close(types);
  }
  ::close(lib);
  if (nested && pick(0, 3) == 0) {
    const int inner = make_dir(pkg, "node_modules");
    const unsigned n = pick(1, 4);
    for (unsigned i = 0; i < n; ++i) package(inner, "dep-" + std::to_string(i), false);
    ::close(inner);
  }
  ::close(pkg);
}

void project(int root, unsigned index) {
  char name[32];
  std::snprintf(name, sizeof name, "project-%03u", index);
  const int p = make_dir(root, name);
  files(p, pick(3, 8), "config", ".toml");

  const int src = make_dir(p, "src");
  const unsigned modules = pick(6, 12);
  for (unsigned i = 0; i < modules; ++i) {
    const int m = make_dir(src, "pkg" + std::to_string(i));
    source_tree(m, pick(2, 4));
    ::close(m);
  }
  ::close(src);

  const int modules_dir = make_dir(p, "node_modules");
  const unsigned packages = pick(350, 550);
  for (unsigned i = 0; i < packages; ++i)
    package(modules_dir, "package-" + std::to_string(i), true);
  ::close(modules_dir);

  const int git = make_dir(p, ".git");
  files(git, 6, "meta", "");
  const int objects = make_dir(git, "objects");
  for (unsigned i = 0; i < 256; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", i);
    const int bucket = make_dir(objects, hex);
    files(bucket, pick(0, 20), "obj", "");
    ::close(bucket);
  }
  ::close(objects);
  ::close(git);

  // Build outputs: links (to files, to folders, dangling), fifos and names that are not UTF-8.
  const int build = make_dir(p, "build");
  files(build, pick(20, 60), "out", ".o");
  make_link(build, "latest", "out0.o");
  make_link(build, "src-link", "../src");
  make_link(
      build, "dangling",
      "no/such/target/with/a/rather/long/name/that/needs/a/block/of/its/own/xxxxxxxxxxxxxxxxxxxx");
  make_fifo(build, "pipe");
  const int odd = make_dir(build, std::string("caf\xe9-latin1"));
  make_file(odd, std::string("bad\xff\xfe-name"));
  make_file(odd, std::string("trunc\xe2\x82"));
  make_file(odd, "\xc3\xbc\xc3\xb1\xc3\xaf\xc3\xa7\xc3\xb8\xc3\xb0\xc3\xa9");
  ::close(odd);
  ::close(build);
  ::close(p);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool linked = argc > 1 && std::strcmp(argv[1], "--linked") == 0;
  paired = argc > 1 && std::strcmp(argv[1], "--paired") == 0;
  if (linked || paired) ++arg;
  if (argc - arg < 1 || argc - arg > 2) {
    std::fprintf(stderr, "usage: %s [--linked | --paired] DIR [PROJECTS]\n", argv[0]);
    return 2;
  }
  const char* dir = argv[arg];
  const unsigned projects = argc - arg > 1 ? static_cast<unsigned>(std::atoi(argv[arg + 1])) : 41;
  for (std::size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<char>('a' + i % 26);
  if (::mkdir(dir, 0755) != 0) die("mkdir", dir);
  const int root = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) die("open", dir);
  if (linked) {
    pool_dir = make_dir(root, "pool");
    --entries;  // counted below, with the files it holds
  }
  for (unsigned i = 0; i < projects; ++i) project(root, i);
  if (linked) {
    entries += 1 + pool_files;
    ::close(pool_dir);
  }
  ::close(root);
  std::printf("%llu\n", static_cast<unsigned long long>(entries));
  return 0;
}
