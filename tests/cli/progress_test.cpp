// Where the progress line goes: redrawn only on a terminal that neither the
// output nor the input of the run shares, plain lines when asked for
// anywhere else.
#include <gtest/gtest.h>

#include "cli/console.h"

namespace pagefilter::cli {
namespace {

using Style = files::ProgressLine::Style;

TEST(ProgressStyle, NeverMeetsTheOutputOrWhatIsTyped) {
  struct Case {
    ProgressChoice choice;
    Terminals terminals;  // input, output, error
    bool readsInput;
    bool writesOutput;
    Style style;
  };
  const Case cases[] = {
      // By default: redrawn on a terminal of its own, and nowhere else.
      {ProgressChoice::Auto, {false, false, true}, false, false, Style::Redraw},
      {ProgressChoice::Auto, {true, true, true}, false, false, Style::Redraw},  // -o: the terminals are free
      {ProgressChoice::Auto, {false, true, true}, false, true, Style::None},    // the page goes to the terminal
      {ProgressChoice::Auto, {true, false, true}, true, false, Style::None},    // it is typed on the terminal
      {ProgressChoice::Auto, {false, false, false}, false, false, Style::None}, // a file or a pipe
      // Asked for: plain lines where a redraw could erase a byte.
      {ProgressChoice::On, {false, false, true}, false, false, Style::Redraw},
      {ProgressChoice::On, {false, true, true}, false, true, Style::Lines},
      {ProgressChoice::On, {true, false, true}, true, true, Style::Lines},
      {ProgressChoice::On, {false, false, false}, false, false, Style::Lines},
      // Turned off.
      {ProgressChoice::Off, {false, false, true}, false, false, Style::None},
      {ProgressChoice::Off, {false, false, false}, false, true, Style::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << static_cast<int>(c.choice) << ", terminals "
                                    << c.terminals.input << c.terminals.output << c.terminals.error
                                    << ", reads " << c.readsInput << ", writes " << c.writesOutput);
    EXPECT_EQ(progressStyle(c.choice, c.terminals, c.readsInput, c.writesOutput), c.style);
  }
}

}  // namespace
}  // namespace pagefilter::cli
