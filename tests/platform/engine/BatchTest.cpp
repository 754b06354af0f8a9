// Batched per-frame callbacks (CallbackBatch.h): runs of members go to their batch in one call, at
// their place in the list, and a member the pass has disabled, destroyed or moved is not due.
#include <map>

#include "vestra/platform/engine/CallbackBatch.h"
#include "vestra/platform/engine/Destroy.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

// Declared ahead because the two classes need each other. TestBatch::Call is defined below Member,
// where Tick is known.
class Member;

// Calls its members' hooks; writes "run(n)" per Deliver and the members' tags per call.
class TestBatch : public CallbackBatch {
 public:
  explicit TestBatch(Journal* journal) : journal_(journal) {}
  // The count is written before any call is made, so "run(3)" followed by two tags means that one
  // member was skipped. The position is compared again just before each call, since an earlier
  // member's hook may have changed the list. It also guards the members map, whose entries stay
  // after a member is destroyed.
  void Deliver(FramePhase phase, std::span<const BatchedCall> calls) override {
    if (phase != FramePhase::Update) return;
    journal_->push_back("run(" + std::to_string(calls.size()) + ")");
    for (const BatchedCall& c : calls)
      if (*c.position == c.expected) Call(c.member);
  }
  void Call(int32_t member);
  std::map<int32_t, Member*> members;

 private:
  Journal* journal_;
};

class Member : public Behaviour {
 public:
  Member(TestBatch* batch, int32_t id, Journal* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {
    JoinBatch(batch, id);
    batch->members[id] = this;
    SetImplements(FramePhase::Fixed, false);
    SetImplements(FramePhase::Late, false);
  }
  void Tick() {
    journal_->push_back(tag_);
    if (onTick) onTick();
  }
  void OnUpdate() override { journal_->push_back(tag_ + ".direct"); }  // never called by the loop
  void Implements(bool yes) { SetImplements(FramePhase::Update, yes); }
  void Leave() { LeaveBatch(); }
  void Join(TestBatch* batch, int32_t id) { JoinBatch(batch, id); }
  std::function<void()> onTick;

 private:
  Journal* journal_;
  std::string tag_;
};

void TestBatch::Call(int32_t member) { members[member]->Tick(); }

class BatchTest : public EngineTest {
 protected:
  TestBatch batch{&journal};
  SceneObject* o = nullptr;
  void SetUp() override {
    o = SceneObject::Create("O");
  }
  Member* AddMember(int32_t id, const std::string& tag) { return o->AddComponent<Member>(&batch, id, &journal, tag); }
  Recorder* AddNative(const std::string& tag) { return o->AddComponent<Recorder>(&journal, tag); }
  Journal Frame() {
    journal.clear();
    Engine::RunFrames(1, 0.001);
    Journal updates;
    for (auto& j : journal)
      if (j.find('.') == std::string::npos || j.ends_with(".Update") || j.ends_with(".direct"))
        updates.push_back(j);
    return updates;
  }
};

TEST_F(BatchTest, RunsOfMembersGoToTheBatchAtTheirPlaceInTheList) {
  AddMember(0, "a");
  AddMember(1, "b");
  AddNative("n");
  AddMember(2, "c");
  Frame();  // starts
  // The native behaviour splits the members: a and b are neighbours and go out together, n is
  // called by itself, and c forms a run of one.
  EXPECT_EQ(Frame(), (Journal{"run(2)", "a", "b", "n.Update", "run(1)", "c"}));
}

// The runs of an unchanged list are handed over again pass after pass; one that changes during a
// pass (a behaviour joining the batch) is cut anew for the next pass, and the newcomer is
// delivered through its batch in the pass it joined.
TEST_F(BatchTest, AMemberThatJoinsItsBatchDuringAPassIsDeliveredThroughItInThatPass) {
  AddMember(0, "a");
  Recorder* n = AddNative("n");
  Member* b = AddMember(1, "b");
  b->Leave();  // called one by one until it joins again
  Frame();     // starts
  EXPECT_EQ(Frame(), (Journal{"run(1)", "a", "n.Update", "b.direct"}));
  EXPECT_EQ(Frame(), (Journal{"run(1)", "a", "n.Update", "b.direct"}));
  n->onUpdate = [&] { b->Join(&batch, 1); };
  EXPECT_EQ(Frame(), (Journal{"run(1)", "a", "n.Update", "run(1)", "b"}));
  n->onUpdate = nullptr;
  EXPECT_EQ(Frame(), (Journal{"run(1)", "a", "n.Update", "run(1)", "b"}));
  b->Leave();
  EXPECT_EQ(Frame(), (Journal{"run(1)", "a", "n.Update", "b.direct"}));
}

TEST_F(BatchTest, AMemberDisabledOrDestroyedByAnEarlierCallOfItsRunIsNotDue) {
  Member* a = AddMember(0, "a");
  Member* b = AddMember(1, "b");
  Member* c = AddMember(2, "c");
  Frame();
  a->onTick = [&] { b->SetEnabled(false); };
  b->onTick = [] { FAIL() << "b was disabled before its call"; };
  // The run was handed over with three calls before a disabled b, so the count is still 3.
  EXPECT_EQ(Frame(), (Journal{"run(3)", "a", "c"}));
  a->onTick = [&] { DestroyImmediate(c); };
  // b has left the list by now, so the run holds a and c, and c is destroyed before its turn.
  EXPECT_EQ(Frame(), (Journal{"run(2)", "a"}));
}

TEST_F(BatchTest, AMemberEnabledAgainDuringItsRunWaitsForTheNextPass) {
  Member* a = AddMember(0, "a");
  Member* b = AddMember(1, "b");
  Frame();
  a->onTick = [&] {
    b->SetEnabled(false);
    b->SetEnabled(true);  // joins at the end of the list
  };
  EXPECT_EQ(Frame(), (Journal{"run(2)", "a"}));
  // Without this the hook would move b again in the next frame.
  a->onTick = nullptr;
  EXPECT_EQ(Frame(), (Journal{"run(2)", "a", "b"}));
}

TEST_F(BatchTest, AMemberWithoutTheCallbackLeavesTheListAndJoinsAgainWhenItSaysSo) {
  Member* a = AddMember(0, "a");
  AddMember(1, "b");
  Frame();
  a->Implements(false);
  EXPECT_EQ(Frame(), (Journal{"run(1)", "b"}));
  a->Implements(true);
  // a was first before; joining again puts it behind b.
  EXPECT_EQ(Frame(), (Journal{"run(2)", "b", "a"}));
  a->SetEnabled(false);
  a->Implements(false);
  a->Implements(true);  // disabled: not listed until enabled again
  EXPECT_EQ(Frame(), (Journal{"run(1)", "b"}));
}

}  // namespace
}  // namespace platform::engine::testing
