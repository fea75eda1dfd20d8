// SPDX-License-Identifier: MIT
#include "tests/support/memory_copies.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "wlan/shared/stack_wipe.h"

namespace testing_support {

namespace {

// Working memory of its own mapping, never the allocator's: a block freed
// by the code under test, taken again here, would be overwritten before it
// is read. Reserved, not committed: only what is used is backed.
class Scratch {
 public:
  explicit Scratch(std::size_t bytes) : bytes_(bytes) {
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = data == MAP_FAILED ? nullptr : data;
  }
  ~Scratch() {
    if (data_ != nullptr) munmap(data_, bytes_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  template <typename T>
  T* as() const {
    return static_cast<T*>(data_);
  }
  template <typename T>
  std::size_t capacity() const {
    return data_ == nullptr ? 0 : bytes_ / sizeof(T);
  }
  // Whether [start, end) lies within it: the search's own, not to be read.
  bool holds(std::uint64_t start, std::uint64_t end) const {
    auto at = reinterpret_cast<std::uintptr_t>(data_);
    return data_ != nullptr && start >= at && end <= at + bytes_;
  }

 private:
  std::size_t bytes_;
  void* data_ = nullptr;
};

// 64-bit whatever this build's pointers: an emulated program's mappings are
// the emulator's, at the host's addresses.
struct Range {
  std::uint64_t start;
  std::uint64_t end;
  std::size_t line;  // where its line of the maps starts in their text
};

// A piece of the secret found: in which range, where, and which piece.
struct Hit {
  std::size_t range;
  std::uint64_t address;
  std::size_t from;  // the piece's first byte in the secret
};

// The pieces' first bytes: `step` apart, and the last one ending at the
// secret's end.
std::size_t pieceStarts(std::size_t secretBytes, Pieces pieces, std::size_t* starts,
                        std::size_t room) {
  std::size_t n = 0;
  if (secretBytes < pieces.length) return 0;
  for (std::size_t at = 0; at + pieces.length <= secretBytes && n < room; at += pieces.step) {
    starts[n++] = at;
  }
  if (n > 0 && starts[n - 1] + pieces.length != secretBytes && n < room) {
    starts[n++] = secretBytes - pieces.length;
  }
  return n;
}

// What a search found, before it is turned into Copies (which allocates).
struct Found {
  std::size_t count = 0;
  std::size_t hits = 0;
  bool hitsLost = false;  // more pieces were found than there was room to note
  const char* unreadable = nullptr;
};

// Each mapping is read into a buffer mapped after the list was taken, so
// never read itself.
[[gnu::noinline]] Found search(const char* procDir, std::string_view secret, Pieces pieces,
                               const Scratch& mapsText, const Scratch& ranges,
                               const Scratch& hits) {
  Found found;
  char path[64];
  std::snprintf(path, sizeof path, "%s/maps", procDir);
  int maps = open(path, O_RDONLY | O_CLOEXEC);
  std::snprintf(path, sizeof path, "%s/mem", procDir);
  int memory = open(path, O_RDONLY | O_CLOEXEC);
  if (maps < 0 || memory < 0 || mapsText.capacity<char>() == 0 || ranges.capacity<Range>() == 0 ||
      hits.capacity<Hit>() == 0) {
    if (maps >= 0) close(maps);
    if (memory >= 0) close(memory);
    found.unreadable = "its maps or memory cannot be read here";
    return found;
  }
  char* text = mapsText.as<char>();
  std::size_t textBytes = 0;
  for (;;) {
    ssize_t n = read(maps, text + textBytes, mapsText.capacity<char>() - 1 - textBytes);
    if (n <= 0) break;
    textBytes += static_cast<std::size_t>(n);
  }
  close(maps);
  text[textBytes] = '\0';

  Range* range = ranges.as<Range>();
  std::size_t rangeCount = 0;
  for (std::size_t line = 0; line < textBytes && rangeCount < ranges.capacity<Range>();) {
    std::size_t next = line;
    while (next < textBytes && text[next] != '\n') ++next;
    std::uint64_t start = 0, end = 0;
    char permissions[5] = {};
    // The sanitizers' shadow memory (terabytes, reserved) is left out.
    // Writable and executable: code made at run time (qemu-user's translations
    // when the program runs emulated, 128 MB), never the program's data.
    if (std::sscanf(text + line, "%" SCNx64 "-%" SCNx64 " %4s", &start, &end, permissions) == 3 &&
        permissions[0] == 'r' && permissions[1] == 'w' && permissions[2] != 'x' &&
        end - start <= (std::uint64_t{1} << 30) && !mapsText.holds(start, end) &&
        !ranges.holds(start, end) && !hits.holds(start, end)) {
      range[rangeCount++] = {start, end, line};
    }
    line = next + 1;
  }

  std::size_t starts[256];
  std::size_t counts[256] = {};
  std::size_t pieceCount = pieceStarts(secret.size(), pieces, starts, 256);
  Hit* hit = hits.as<Hit>();
  for (std::size_t r = 0; r < rangeCount; ++r) {
    auto size = static_cast<std::size_t>(range[r].end - range[r].start);
    void* copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) continue;
    std::size_t got = 0;
    while (got < size) {
      ssize_t n = pread(memory, static_cast<char*>(copy) + got, size - got,
                        static_cast<off_t>(range[r].start + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    std::string_view region(static_cast<const char*>(copy), got);
    for (std::size_t i = 0; i < pieceCount; ++i) {
      std::string_view piece = secret.substr(starts[i], pieces.length);
      for (std::size_t at = region.find(piece); at != std::string_view::npos;
           at = region.find(piece, at + 1)) {
        ++counts[i];
        if (found.hits < hits.capacity<Hit>()) {
          hit[found.hits++] = {r, range[r].start + at, starts[i]};
        } else {
          found.hitsLost = true;
        }
      }
    }
    munmap(copy, size);
  }
  close(memory);
  for (std::size_t i = 0; i < pieceCount; ++i) found.count = std::max(found.count, counts[i]);
  return found;
}

Copies copiesIn(const char* procDir, const std::string& secret, Pieces pieces) {
  // Made before the search, from mappings of their own: 4 MB of maps
  // (a sanitizer build's are under 100 kB), 64 Ki mappings, 64 Ki pieces found.
  Scratch mapsText(4u << 20);
  Scratch ranges((1u << 16) * sizeof(Range));
  Scratch hits((1u << 16) * sizeof(Hit));
  Found found = search(procDir, secret, pieces, mapsText, ranges, hits);

  Copies copies;
  copies.secretBytes = secret.size();
  copies.count = found.count;
  if (found.unreadable != nullptr) {
    copies.unreadable = found.unreadable;
    return copies;
  }
  // Pieces of one copy lie as far apart as in the secret: the same first
  // byte, address less offset in the secret.
  Hit* hit = hits.as<Hit>();
  std::sort(hit, hit + found.hits, [](const Hit& a, const Hit& b) {
    std::uint64_t aStart = a.address - a.from, bStart = b.address - b.from;
    return aStart != bStart ? aStart < bStart : a.from < b.from;
  });
  const char* text = mapsText.as<char>();
  const Range* range = ranges.as<Range>();
  for (std::size_t i = 0; i < found.hits;) {
    std::uint64_t start = hit[i].address - hit[i].from;
    std::size_t j = i;
    std::size_t to = 0;
    for (; j < found.hits && hit[j].address - hit[j].from == start; ++j) {
      to = std::max(to, hit[j].from + pieces.length);
    }
    ++copies.foundInAll;
    if (copies.found.size() < Copies::kMaxListed) {
      const Range& in = range[hit[i].range];
      // The line as the kernel pads it, with one space between its fields.
      std::string line;
      for (const char* c = text + in.line; *c != '\0' && *c != '\n'; ++c) {
        if (*c != ' ' || line.empty() || line.back() != ' ') line.push_back(*c);
      }
      copies.found.push_back({std::move(line), hit[i].address - in.start, hit[i].from, to});
    }
    i = j;
  }
  copies.placesCut = found.hitsLost;
  return copies;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Copies& copies) {
  out << copies.count << (copies.count == 1 ? " copy" : " copies") << " of a " << copies.secretBytes
      << "-byte secret";
  if (copies.foundInAll == 0) {
    out << ", found nowhere";
  } else {
    out << ", found in " << copies.foundInAll << (copies.foundInAll == 1 ? " place:" : " places:");
  }
  for (const CopyFound& copy : copies.found) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%" PRIx64, copy.offset);
    out << "\n  bytes " << copy.from << "-" << copy.to - 1 << " at offset " << offset << " of "
        << copy.mapping;
  }
  if (copies.foundInAll > copies.found.size()) {
    out << "\n  and " << copies.foundInAll - copies.found.size() << " more";
  }
  if (copies.placesCut) out << "\n  (more pieces found than noted: the places are the first ones)";
  if (!copies.unreadable.empty()) out << " (" << copies.unreadable << ")";
  return out;
}

void PrintTo(const Copies& copies, std::ostream* out) { *out << copies; }

Copies copiesInMemory(const std::string& secret) {
  Copies copies = copiesIn("/proc/self", secret, {8, 4});
  // The count's own leftovers, which the next count would find: the pieces
  // it compared stay in vector registers, and the dynamic linker's
  // trampoline saves those on the stack when the standard library first
  // calls a function it binds lazily (closing the file, say).
  wlan::wipeStackBelow();
  return copies;
}

Copies copiesInMemoryOf(pid_t pid, const std::string& secret, Pieces pieces) {
  char procDir[32];
  std::snprintf(procDir, sizeof procDir, "/proc/%d", static_cast<int>(pid));
  return copiesIn(procDir, secret, pieces);
}

std::string keyWithNoPeriod() {
  std::string key(64, '0');
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = "0123456789abcdef"[(i * i * 5 + i * 3 + 7) % 71 % 16];
  }
  return key;
}

}  // namespace testing_support
