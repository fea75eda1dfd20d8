// SPDX-License-Identifier: MIT
// What the service frees while it handles a passphrase must hold none of it:
// every block freed through operator delete or pugixml's deallocation is
// looked through for any four bytes of a watched passphrase in a row (a
// passphrase cut short has stayed behind too). The allocator is replaced for
// the whole binary, so these tests have a binary of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client/profile_document.h"
#include "tests/support/run_program.h"
#include "wlan/profile.h"
#include "wlan/sim/profile_store.h"

namespace {

constexpr std::size_t kRun = 4;
constexpr std::size_t kHeader = alignof(std::max_align_t);  // keeps blocks aligned

// Plain arrays: the watch itself must not allocate what it looks for.
constexpr int kMaxWatched = 4;
char watched[kMaxWatched][64];
std::size_t watchedLength[kMaxWatched];
int watchedCount = 0;
bool seenInFreed = false;

void lookThrough(const char* block, std::size_t size) {
  for (int w = 0; w < watchedCount && !seenInFreed; ++w) {
    for (std::size_t at = 0; at + kRun <= watchedLength[w] && !seenInFreed; ++at) {
      seenInFreed = memmem(block, size, watched[w] + at, kRun) != nullptr;
    }
  }
}

void* allocate(std::size_t size) {
  char* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  lookThrough(block + kHeader, size);
  std::free(block);
}

void* allocateOrThrow(std::size_t size) {
  if (void* pointer = allocate(size)) return pointer;
  throw std::bad_alloc();
}

// While it lives, freed blocks are looked through for these passphrases
// (named by the caller: a temporary list freed meanwhile would be seen).
class Watch {
 public:
  explicit Watch(const std::vector<std::string>& passphrases) {
    seenInFreed = false;
    watchedCount = 0;
    for (const std::string& p : passphrases) {
      std::memcpy(watched[watchedCount], p.data(), p.size());
      watchedLength[watchedCount++] = p.size();
    }
  }
  ~Watch() { watchedCount = 0; }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  bool seen() const { return seenInFreed; }
};

std::u16string document(const std::string& name, const std::string& passphrase) {
  char text[4096];
  EXPECT_TRUE(buildProfileDocument(name.c_str(), "HomeNet", "WPA2PSK", passphrase.c_str(), text,
                                   sizeof text));
  return std::u16string(text, text + std::strlen(text));
}

wlan::Profile parsed(const std::u16string& text) {
  wlan::Profile profile;
  EXPECT_EQ(wlan::parseProfile(text.c_str(), &profile).reason, 0u);
  return profile;
}

class FreedMemory : public ::testing::Test {
 protected:
  void SetUp() override { pugi::set_memory_management_functions(allocate, release); }
};

// Characters the document escapes, where pugixml's decoding leaves the tail
// of the text behind it; and documents of every length up to 1 KiB (long
// passphrases, every length of name), so that for some the buffer the
// document is read into grows after the passphrase is in it.
TEST_F(FreedMemory, ParsingAProfileFreesNoPartOfItsPassphrase) {
  const std::vector<std::string> passphrases[] = {
      {"Zq7&Wx9<Vb3>Nm5$Kp"},
      {"kM2vR9&xQ4tL7wN1pZ6cB3yH8jF5gD0sAe4Xo7Ui"},
      {"Hd4Jk8Lm2Nb6Vc0Xz3Qw7Er1Ty5Ui9Op4As8Df2Gh6Jk0Lz"}};
  for (const std::vector<std::string>& each : passphrases) {
    const std::string& passphrase = each.front();
    for (std::size_t nameLength = 1; nameLength <= 255; ++nameLength) {
      std::u16string text = document(std::string(nameLength, 'n'), passphrase);
      Watch watch(each);
      {
        wlan::Profile profile;
        ASSERT_EQ(wlan::parseProfile(text.c_str(), &profile).reason, 0u);
        ASSERT_TRUE(profile.passphrase == passphrase);
      }
      ASSERT_FALSE(watch.seen()) << "with a profile name of " << nameLength << " bytes";
    }
  }
}

// Kept in memory, and in a state directory and read back from it.
TEST_F(FreedMemory, TheStoreFreesNoPartOfAPassphraseItReplaced) {
  testing_support::TempDir dir;
  // Short, long, short: one replaced by a passphrase longer than its block,
  // then one replaced by a shorter one, which leaves the rest of its block.
  const std::vector<std::string> passphrases = {"Yc7Gb1Fe9Ua2Wo8Ix3Sd",
                                                "Jx4#Tq8!Rw2@Lp6%Hm0^Kv5&Dz3*Ns"};
  std::vector<std::u16string> texts;
  std::vector<wlan::Profile> profiles;
  for (std::size_t i : {0, 1, 0}) {
    texts.push_back(document("Mine", passphrases[i]));
    profiles.push_back(parsed(texts.back()));
  }
  for (bool persisted : {false, true}) {
    SCOPED_TRACE(persisted ? "in a state directory" : "in memory");
    std::string state = dir.file("state");
    Watch watch(passphrases);
    {
      wlan::sim::ProfileStore store;
      std::string error;
      if (persisted) {
        ASSERT_TRUE(store.open(state, &error)) << error;
      }
      for (std::size_t i = 0; i < profiles.size(); ++i) {
        std::string fault;
        ASSERT_EQ(store.put(profiles[i], texts[i].c_str(), true, &fault), 0u) << fault;
      }
    }
    if (persisted) {
      wlan::sim::ProfileStore reopened;
      std::string error;
      ASSERT_TRUE(reopened.open(state, &error)) << error;
      ASSERT_NE(reopened.find("Mine"), nullptr);
    }
    EXPECT_FALSE(watch.seen());
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
