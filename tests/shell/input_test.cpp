/*
 * Checks input_queue as a bounded first-in, first-out queue: first the order of mixed keys and
 * clicks, then full and empty on one thread, then one thread pushing while another pops. push says
 * false when there is no room and pop when there is nothing, so the callers decide whether to
 * drop, retry or stop.
 */
#include "shell/input.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tilepeek;

namespace {

user_input click_at(int x, int y) { return {true, 0, x, y}; }
user_input key(int scancode) { return {false, scancode, 0, 0}; }

TEST(input_queue, keys_and_clicks_come_out_in_the_order_made) {
  input_queue q;
  EXPECT_FALSE(q.waiting());
  for (const user_input &in :
       {click_at(70, 50), key(KEY_LEFT), click_at(300, 300), click_at(1, 2)})
    ASSERT_TRUE(q.push(in));
  std::vector<std::vector<int>> out;
  user_input in;
  while (q.pop(in))
    out.push_back({in.click, in.scancode, in.x, in.y});
  EXPECT_EQ(out, (std::vector<std::vector<int>>{{1, 0, 70, 50},
                                                {0, KEY_LEFT, 0, 0},
                                                {1, 0, 300, 300},
                                                {1, 0, 1, 2}}));
  EXPECT_FALSE(q.waiting());
}

TEST(input_queue, holds_its_capacity_and_drops_past_it_across_the_wrap) {
  input_queue q;
  user_input in;
  for (int round = 0; round < 3; ++round) { // the slots are reused
    // Each round fills and empties the queue completely. The round number in y shows up an entry
    // left from an earlier pass over the same slots.
    for (unsigned i = 0; i < input_queue::capacity; ++i)
      ASSERT_TRUE(q.push(click_at(static_cast<int>(i), round)));
    EXPECT_FALSE(q.push(click_at(999, round))) << "full: dropped";
    for (unsigned i = 0; i < input_queue::capacity; ++i) {
      ASSERT_TRUE(q.pop(in));
      EXPECT_EQ(in.x, static_cast<int>(i));
      EXPECT_EQ(in.y, round);
    }
    EXPECT_FALSE(q.pop(in)) << "the dropped click never comes out";
  }
}

// The library's input thread pushes while the loop pops: nothing is lost
// or reordered while there is room.
TEST(input_queue, passes_every_input_from_one_thread_to_another) {
  input_queue q;
  constexpr int total = 100000;
  std::thread producer([&] {
    // i moves on only after a successful push, so a full queue makes the producer try the same
    // input again and not skip it.
    for (int i = 0; i < total;)
      if (q.push(click_at(i, -i)))
        ++i;
  });
  int expected = 0;
  user_input in;
  bool in_order = true;
  while (expected < total && in_order)
    if (q.pop(in)) {
      in_order = in.x == expected && in.y == -expected;
      ++expected;
    }
  producer.join();
  EXPECT_TRUE(in_order) << "input " << expected - 1 << " was " << in.x;
  EXPECT_FALSE(q.waiting());
}

} // namespace
