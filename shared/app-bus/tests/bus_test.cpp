/*
 * Exercises publishing, subscribing and receiving, on one thread and across two. Each publish
 * returns how many subscriptions the event reached, and each subscription drains a queue of its
 * own, so reading from one takes nothing from another. Events published before a subscription was
 * made are not replayed to it.
 */
#include "app_bus/bus.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {
using namespace app_bus;

BusEvent text_a(std::string text) {
  return {BusEvent::TextA{std::move(text)}};
}

TEST(Bus, EverySubscriberGetsAnEqualCopy) {
  const Bus bus;
  auto first = bus.subscribe();
  auto second = bus.subscribe();
  const BusEvent menus{BusEvent::Menus{"m", AppMenu::standard().menus}};
  EXPECT_EQ(bus.publish(menus), 2u);
  EXPECT_EQ(first.try_recv(), menus);
  EXPECT_EQ(second.try_recv(), menus);
  EXPECT_FALSE(first.try_recv());
}

TEST(Bus, DepartedSubscribersArePrunedAndLateOnesMissEarlierEvents) {
  const Bus bus;
  EXPECT_EQ(bus.publish(text_a("nadie")), 0u);
  auto staying = bus.subscribe();
  { auto leaving = bus.subscribe(); }
  // leaving ended with its block, so only staying counts here; once late has joined, the next
  // publish reports 2.
  EXPECT_EQ(bus.publish(text_a("uno")), 1u);
  auto late = bus.subscribe();
  EXPECT_EQ(bus.publish({BusEvent::TextPair{"a", "b"}}), 2u);
  EXPECT_EQ(staying.try_recv(), text_a("uno"));
  EXPECT_EQ(late.try_recv(), (BusEvent{BusEvent::TextPair{"a", "b"}}));
  EXPECT_FALSE(late.try_recv());
}

TEST(Bus, EventsCrossThreadsInPublishOrder) {
  std::optional<Subscription> subscription;
  std::thread publisher;
  {
    const Bus bus;
    subscription = bus.subscribe();
    publisher = std::thread([bus] {
      for (int i = 0; i < 100; ++i) bus.publish({BusEvent::TextB{std::to_string(i)}});
    });
  }  // the publisher's copy keeps the bus alive
  for (int i = 0; i < 100; ++i) {
    // recv waits for the next event, which try_recv would not do if the publisher were still
    // behind.
    EXPECT_EQ(subscription->recv(), (BusEvent{BusEvent::TextB{std::to_string(i)}}));
  }
  publisher.join();
  EXPECT_FALSE(subscription->recv());  // the bus is gone and the queue empty
}

}  // namespace
