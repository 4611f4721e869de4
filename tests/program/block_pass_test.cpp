/*
 * Tests BlockPass::run, which reads an input file in fixed-size blocks, hands each to a
 * BlockTransform, then calls finish once and writes every piece of output to the output file in
 * that order. RecordingTransform copies each block through and ends with "END", so one file read
 * shows the block order, the block sizes and that finish came last. The size cases assume blocks
 * of 200000 bytes. The failure tests show that a missing, unreadable or directory input, an output
 * that is the input, or a full disk gives kFailure, and that each leaves the existing files as
 * they were.
 */
#include "program/block_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace pagefilter::program {
namespace {

namespace fs = std::filesystem;

// Copies every block through, records what it was handed, and ends the
// output with what `finish` writes.
class RecordingTransform final : public BlockTransform {
 public:
  // Records each block's length in call order. It also checks that the pass hands over an empty
  // output for every block, so nothing from an earlier block is carried over.
  void transformBlock(const unsigned char* input, std::int32_t length,
                      BlockOutput& output) override {
    lengths.push_back(length);
    EXPECT_EQ(output.length(), 0);
    // Every other block produces nothing, so those blocks get no write.
    if (dropEvenBlocks && lengths.size() % 2 == 0) return;
    output.append(input, length);
  }
  // Must also get an empty output. The three bytes "END" make the file show that finish ran after
  // the last block.
  void finish(BlockOutput& output) override {
    EXPECT_EQ(output.length(), 0);
    ++finishCalls;
    output.append(reinterpret_cast<const unsigned char*>("END"), 3);
  }

  // When true, the 2nd, 4th and later blocks write nothing; the count comes from lengths after the
  // push.
  bool dropEvenBlocks = false;
  std::vector<std::int32_t> lengths;
  int finishCalls = 0;
};

// Bytes that differ from block to block, so that a stale or shifted block
// would show.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 997 term shifts the repeating i * 7 sequence. For example i = 997 gives (6979 + 1) &
  // 0xFF = 68.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 997) & 0xFF);
  return bytes;
}

// dir is declared before in and out, so the directory exists when those paths are built from it.
// The one pass is reused across every run in a test.
class BlockPassTest : public testing::Test {
 protected:
  test::TempDir dir;
  const fs::path in = dir / "in";
  const fs::path out = dir / "out";
  BlockPass pass;
};

TEST_F(BlockPassTest, HandsOverFullBlocksThenTheRestThenFinishesOnce) {
  struct SizeCase {
    std::size_t size;
    std::vector<std::int32_t> lengths;
  };
  // An empty file gives no block but still one finish. 200000 bytes give exactly one block and no
  // empty block after it. 200001 bytes give a full block and then a 1-byte block.
  const SizeCase cases[] = {
      {0, {}},
      {199999, {199999}},
      {200000, {200000}},
      {200001, {200000, 1}},
      {400000, {200000, 200000}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = pattern(c.size);
    test::writeFile(in, bytes);
    RecordingTransform transform;
    ASSERT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kSuccess);
    EXPECT_EQ(transform.lengths, c.lengths);
    EXPECT_EQ(transform.finishCalls, 1);
    EXPECT_EQ(test::readFile(out), bytes + "END");
  }
}

TEST_F(BlockPassTest, ABlockWithNoOutputLeavesTheOthersIntact) {
  // This makes four blocks. With dropEvenBlocks, the second block and the 5-byte fourth block
  // write nothing, so only blocks one and three reach the file.
  const std::string bytes = pattern(3 * kBlockSize + 5);
  test::writeFile(in, bytes);
  RecordingTransform transform;
  transform.dropEvenBlocks = true;
  ASSERT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kSuccess);
  const std::size_t block = kBlockSize;
  EXPECT_EQ(test::readFile(out),
            bytes.substr(0, block) + bytes.substr(2 * block, block) + "END");
}

// With no transform the run still succeeds and truncates the earlier output to nothing.
TEST_F(BlockPassTest, WithoutATransformerTheOutputIsEmpty) {
  test::writeFile(in, "some bytes");
  test::writeFile(out, "earlier output");
  EXPECT_EQ(pass.run(in.c_str(), out.c_str(), nullptr), kSuccess);
  EXPECT_EQ(test::readFile(out), "");
}

TEST_F(BlockPassTest, AMissingInputLeavesTheOutputAsItWas) {
  test::writeFile(out, "earlier output");
  RecordingTransform transform;
  // The input is checked before the output is opened, so the old output survives and the transform
  // is never called.
  EXPECT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kFailure);
  EXPECT_EQ(test::readFile(out), "earlier output");
  EXPECT_TRUE(transform.lengths.empty());
  EXPECT_EQ(transform.finishCalls, 0);
}

TEST_F(BlockPassTest, AnOutputThatCannotBeCreatedFails) {
  test::writeFile(in, "bytes");
  fs::create_directory(out);
  RecordingTransform transform;
  EXPECT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kFailure);
  EXPECT_TRUE(fs::is_directory(out));
}

TEST_F(BlockPassTest, ADirectoryAsInputFailsAndLeavesTheOutputAsItWas) {
  fs::create_directory(in);
  // The input fails with or without a transform. No output is created, and an existing output is
  // not truncated.
  for (const bool withTransformer : {true, false}) {
    SCOPED_TRACE(withTransformer ? "with a transformer" : "without one");
    RecordingTransform transform;
    EXPECT_EQ(pass.run(in.c_str(), out.c_str(), withTransformer ? &transform : nullptr), kFailure);
    EXPECT_FALSE(fs::exists(out));
    test::writeFile(out, "earlier output");
    EXPECT_EQ(pass.run(in.c_str(), out.c_str(), withTransformer ? &transform : nullptr), kFailure);
    EXPECT_EQ(test::readFile(out), "earlier output");
    fs::remove(out);
    EXPECT_TRUE(transform.lengths.empty());
  }
}

TEST_F(BlockPassTest, AReadErrorFailsAndFinishIsNotCalled) {
  // Reading the process's own memory at offset 0 fails with EIO: address 0
  // is never mapped. The file opens as an ordinary one.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  RecordingTransform transform;
  EXPECT_EQ(pass.run("/proc/self/mem", out.c_str(), &transform), kFailure);
  EXPECT_TRUE(transform.lengths.empty());
  EXPECT_EQ(transform.finishCalls, 0);
}

TEST_F(BlockPassTest, AnOutputThatIsTheInputFailsAndTruncatesNothing) {
  const std::string bytes = pattern(1000);
  test::writeFile(in, bytes);
  for (const bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
    if (hardLink) {
      fs::create_hard_link(in, out);
    } else {
      fs::create_symlink(in, out);
    }
    RecordingTransform transform;
    // This must fail before any read or truncation: with a link, without a transform, and with the
    // same path given twice.
    EXPECT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kFailure);
    EXPECT_EQ(pass.run(in.c_str(), out.c_str(), nullptr), kFailure);
    EXPECT_EQ(pass.run(in.c_str(), in.c_str(), &transform), kFailure);
    EXPECT_EQ(test::readFile(in), bytes);
    EXPECT_TRUE(transform.lengths.empty());
    fs::remove(out);
  }
  // A link to another file is followed and written as usual.
  const fs::path other = dir / "other";
  test::writeFile(other, "a longer earlier output");
  // The link itself stays a link. Its target's longer old content is replaced in full, not
  // overwritten only at the front.
  fs::create_symlink(other, out);
  RecordingTransform transform;
  EXPECT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kSuccess);
  EXPECT_TRUE(fs::is_symlink(out));
  EXPECT_EQ(test::readFile(other), bytes + "END");
}

TEST_F(BlockPassTest, AFullDiskFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", out);
  // The sizes cover an empty input, a single short block, and two full blocks plus a 1-byte tail.
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{400001}}) {
    SCOPED_TRACE(size);
    test::writeFile(in, pattern(size));
    RecordingTransform transform;
    // Even the finishing bytes of an empty input must reach the disk.
    EXPECT_EQ(pass.run(in.c_str(), out.c_str(), &transform), kFailure);
  }
}

}  // namespace
}  // namespace pagefilter::program
