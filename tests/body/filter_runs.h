// Runs a BodyFilter over bytes in memory, in one block and split before
// every byte; both must give the same output.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "body/body_filter.h"
#include "support/block_driver.h"

namespace pagefilter::test {

using detail::BodyFilter;
using detail::Implementation;

inline std::string filterPage(BodyMode mode, Implementation implementation, const std::string& page) {
  BodyFilter whole(mode, implementation);
  const std::string output = transformInBlocks(whole, page);
  BodyFilter split(mode, implementation);
  EXPECT_EQ(transformInBlocks(split, page, everyByte(page)), output) << "split before every byte";
  return output;
}

// The body after a one-line head: what the filter makes of it.
inline std::string filterBody(BodyMode mode, Implementation implementation, const std::string& body) {
  const std::string head = "<body>\n";
  const std::string output = filterPage(mode, implementation, head + body);
  EXPECT_EQ(output.substr(0, head.size()), head);
  return output.substr(head.size());
}

}  // namespace pagefilter::test
