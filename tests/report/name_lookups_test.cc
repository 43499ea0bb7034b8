// The bounded name-service lookups, with stand-in resolvers run in the
// lookup child: answers come back whole, a resolver that never answers
// spends the budget once and then no lookup is asked, a resolver that dies
// ends the lookups, and no child is left running or unreaped.
#include "report/name_lookups.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char* Copy(const std::string& text) { return strdup(text.c_str()); }

// Answers "name-of-TEXT", nothing for "unknown", a long answer for "long".
char* Answering(const char* text) {
  if (std::strcmp(text, "unknown") == 0) return nullptr;
  if (std::strcmp(text, "long") == 0) return Copy(std::string(5000, 'x'));
  return Copy(std::string("name-of-") + text);
}

// A name server that never answers: the lookup waits until it is killed.
char* NeverAnswering(const char*) {
  for (;;) pause();
}

// A resolver that takes 400 ms for each lookup.
char* Slow(const char* text) {
  usleep(400 * 1000);
  return Copy(text);
}

char* Dying(const char*) { _exit(3); }

// True when pid is no child of this process any more: ended and reaped.
bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(BoundedLookups, AnswersComeFromTheChild) {
  pid_t child = 0;
  {
    BoundedLookups lookups(Answering, NAME_SERVICE_WAIT_MS);
    EXPECT_EQ(lookups.child(), 0) << "a child before the first lookup";
    std::string answer;
    ASSERT_TRUE(lookups.Resolve("10.0.0.1", &answer));
    EXPECT_EQ(answer, "name-of-10.0.0.1");
    child = lookups.child();
    EXPECT_GT(child, 0);
    EXPECT_NE(child, getpid());
    EXPECT_FALSE(lookups.Resolve("unknown", &answer));
    ASSERT_TRUE(lookups.Resolve("long", &answer));
    EXPECT_EQ(answer, std::string(kMaxLookupText, 'x'));  // cut to what travels
    ASSERT_TRUE(lookups.Resolve("", &answer));
    EXPECT_EQ(answer, "name-of-");
    EXPECT_FALSE(lookups.Resolve(std::string(kMaxLookupText + 1, 'y'), &answer));
    EXPECT_FALSE(lookups.Resolve(std::string("a\0b", 3), &answer));
    EXPECT_EQ(lookups.asked(), 4);
    EXPECT_EQ(lookups.child(), child) << "one child for all lookups";
    EXPECT_FALSE(lookups.expired());
  }
  EXPECT_TRUE(Reaped(child));
}

TEST(BoundedLookups, NoAnswerSpendsTheBudgetOnceAndShowsNothing) {
  BoundedLookups lookups(NeverAnswering, 50);
  std::string answer = "unchanged";
  EXPECT_FALSE(lookups.Resolve("10.0.0.1", &answer));
  EXPECT_EQ(answer, "unchanged");
  pid_t child = lookups.child();
  EXPECT_TRUE(lookups.expired());
  EXPECT_EQ(child, 0) << "the child outlived the deadline";
  // Later lookups fail at once, without asking anyone.
  EXPECT_FALSE(lookups.Resolve("10.0.0.2", &answer));
  EXPECT_FALSE(lookups.Resolve("10.0.0.3", &answer));
  EXPECT_EQ(lookups.asked(), 1);
  EXPECT_EQ(lookups.child(), 0);
}

TEST(BoundedLookups, TheBudgetCoversEveryLookupOfTheRun) {
  // 400 ms of the 700 go to the first lookup; the second would need 400
  // more and gets what is left, then the lookups end.
  BoundedLookups lookups(Slow, 700);
  std::string answer;
  EXPECT_TRUE(lookups.Resolve("first", &answer));
  EXPECT_EQ(answer, "first");
  pid_t child = lookups.child();
  EXPECT_FALSE(lookups.Resolve("second", &answer));
  EXPECT_TRUE(lookups.expired());
  EXPECT_TRUE(Reaped(child));
  EXPECT_FALSE(lookups.Resolve("third", &answer));
  EXPECT_EQ(lookups.asked(), 2);
}

TEST(BoundedLookups, AChildThatDiesEndsTheLookups) {
  BoundedLookups lookups(Dying, NAME_SERVICE_WAIT_MS);
  std::string answer;
  EXPECT_FALSE(lookups.Resolve("10.0.0.1", &answer));
  EXPECT_FALSE(lookups.Resolve("10.0.0.2", &answer));
  EXPECT_EQ(lookups.asked(), 1);
  EXPECT_EQ(lookups.child(), 0);
  EXPECT_FALSE(lookups.expired()) << "a dead child is no spent budget";
}

TEST(BoundedLookups, NoBudgetAsksNothing) {
  BoundedLookups lookups(Answering, 0);
  std::string answer;
  EXPECT_FALSE(lookups.Resolve("10.0.0.1", &answer));
  EXPECT_TRUE(lookups.expired());
  EXPECT_EQ(lookups.asked(), 0);
  EXPECT_EQ(lookups.child(), 0);
}

}  // namespace
