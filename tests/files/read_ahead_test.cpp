// Reading ahead on a thread of its own: every byte once and in order, across
// the ring's wrap, whatever sizes the writer uses; and whether the next read
// would wait, which decides when a quiet pipe's output is let out.
#include "files/read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "files/fd.h"

namespace pagefilter::files {
namespace {

TEST(ReadAhead, HandsOverEveryByteInOrderAcrossTheRing) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd reading(ends[0]);
  std::string sent(3 * ReadAhead::kCapacity + 12345, '\0');
  std::mt19937 random(5);
  for (char& byte : sent) byte = static_cast<char>(random());
  std::thread writer([&, fd = ends[1]] {
    std::mt19937 sizes(6);
    for (std::size_t at = 0; at < sent.size();) {
      const std::size_t size = std::min<std::size_t>(sent.size() - at, 1 + sizes() % 300'000);
      EXPECT_EQ(writeAll(fd, sent.data() + at, size), 0);
      at += size;
    }
    ::close(fd);
  });
  ReadAhead reader;
  ASSERT_EQ(reader.start(reading.get()), 0);
  std::string received;
  for (;;) {
    const char* data = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(reader.next(data, length), 0);
    if (length == 0) break;
    ASSERT_LE(length, ReadAhead::kReadSize);
    received.append(data, length);
    reader.release(length);
  }
  EXPECT_TRUE(reader.waitReady(std::chrono::milliseconds(0)));  // at the end: no read waits
  writer.join();
  EXPECT_TRUE(received == sent) << received.size() << " bytes of " << sent.size();
}

TEST(ReadAhead, TellsWhetherTheNextReadWouldWaitAndStopsAWaitingReader) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd reading(ends[0]);
  Fd writing(ends[1]);
  ReadAhead reader;
  ASSERT_EQ(reader.start(reading.get()), 0);
  EXPECT_FALSE(reader.waitReady(std::chrono::milliseconds(1)));
  ASSERT_EQ(writeAll(writing.get(), "abc", 3), 0);
  const char* data = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(reader.next(data, length), 0);  // waits for the bytes
  EXPECT_EQ(std::string(data, length), "abc");
  EXPECT_TRUE(reader.waitReady(std::chrono::milliseconds(0)));  // handed over, not given back yet
  reader.release(length);
  EXPECT_FALSE(reader.waitReady(std::chrono::milliseconds(1)));
  reader.stop();  // the writer stays: the reader's wait ends all the same
}

}  // namespace
}  // namespace pagefilter::files
