// The pinger's Start and SendPing without the network: the ICMP handle is not opened, so requests
// fail at once.
#include "HookGuard.h"
#include "echo/HostLookup.h"
#include "echo/IcmpDllPing.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>

namespace {

// One call of the message box hook as the fixture recorded it; a test shows that an error raised
// no box by finding no entries.
struct TBox {
  QString Text, Caption;
  int Flags = -1;
};

class IcmpDllPingStart : public testing::Test {
protected:
  void SetUp() override
  {
    FBox = std::make_unique<THookGuard<TMessageBoxFunc>>(SetMessageBoxFunc, [this](QWidget* owner, const QString& text,
                                                                                   const QString& caption, int flags) {
      EXPECT_EQ(owner, nullptr);
      Boxes.push_back({text, caption, flags});
      return IDOK;
    });
    FLookup = std::make_unique<THookGuard<THostLookupFunc>>(SetHostLookupFunc,
                                                            [this](const QByteArray& name, uint32_t& address) {
                                                              Lookups.push_back(name);
                                                              if (name != "known.example") return false;
                                                              address = inet_addr("192.0.2.55");
                                                              return true;
                                                            });
    // IcmpAvailable is a global that outlives the test, so its old value is kept for TearDown.
    // Setting it to true lets Start succeed although no handle is open.
    FOldAvailable = IcmpAvailable;
    IcmpAvailable = true;
  }

  void TearDown() override { IcmpAvailable = FOldAvailable; }

  std::vector<TBox> Boxes;
  std::vector<QByteArray> Lookups;

private:
  // The hooks capture this and write to Boxes and Lookups. Declared after those vectors, the
  // guards are destroyed first, so the hooks are gone before the vectors they write to.
  std::unique_ptr<THookGuard<TMessageBoxFunc>> FBox;
  std::unique_ptr<THookGuard<THostLookupFunc>> FLookup;
  bool FOldAvailable = false;
};

}  // namespace

TEST_F(IcmpDllPingStart, DottedAddressSkipsTheNameLookup)
{
  TIcmpDllPing ping;
  ping.HostName = "192.168.1.1";
  EXPECT_TRUE(ping.Start());
  EXPECT_TRUE(ping.Active());
  EXPECT_EQ(ping.Address(), inet_addr("192.168.1.1"));
  EXPECT_TRUE(Lookups.empty());
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(IcmpDllPingStart, NameIsLookedUpAndTheFirstAddressKept)
{
  TIcmpDllPing ping;
  ping.HostName = "known.example";
  EXPECT_TRUE(ping.Start());
  EXPECT_EQ(ping.Address(), inet_addr("192.0.2.55"));
  ASSERT_EQ(Lookups.size(), 1u);
  EXPECT_EQ(Lookups[0], "known.example");
}

TEST_F(IcmpDllPingStart, AllOnesAddressGoesThroughTheLookup)
{
  TIcmpDllPing ping;
  ping.HostName = "255.255.255.255";
  EXPECT_FALSE(ping.Start());
  EXPECT_EQ(Lookups.size(), 1u);
  EXPECT_EQ(ping.LastError(), "Cannot convert host address");
}

TEST_F(IcmpDllPingStart, UnresolvableNameIsAnErrorValueNotABox)
{
  TIcmpDllPing ping;
  ping.HostName = "nowhere.invalid";
  EXPECT_FALSE(ping.Start());
  EXPECT_FALSE(ping.Active());
  EXPECT_EQ(ping.Address(), INADDR_NONE);
  EXPECT_TRUE(ping.AddressText().isEmpty()) << ping.AddressText().toStdString();
  EXPECT_EQ(ping.LastError(), "Cannot convert host address");
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(IcmpDllPingStart, LocalhostResolvesThroughTheSystem)
{
  // Replaces the fixture's hook for this test; FLookup still puts back the function it found in
  // SetUp.
  SetHostLookupFunc(nullptr);
  TIcmpDllPing ping;
  ping.HostName = "localhost";
  EXPECT_TRUE(ping.Start());
  EXPECT_EQ(ping.Address(), inet_addr("127.0.0.1"));
}

TEST_F(IcmpDllPingStart, WithoutIcmpItFailsSilentlyButKeepsTheAddress)
{
  IcmpAvailable = false;
  TIcmpDllPing ping;
  ping.HostName = "10.1.2.3";
  EXPECT_FALSE(ping.Start());
  EXPECT_FALSE(ping.Active());
  // The address is kept even though Start returned false, so a set Address does not mean an active
  // pinger.
  EXPECT_EQ(ping.Address(), inet_addr("10.1.2.3"));
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(IcmpDllPingStart, SecondStartChangesNothing)
{
  TIcmpDllPing ping;
  ping.HostName = "10.0.0.1";
  ASSERT_TRUE(ping.Start());
  ping.HostName = "10.0.0.2";
  EXPECT_FALSE(ping.Start());
  EXPECT_EQ(ping.Address(), inet_addr("10.0.0.1"));
  EXPECT_TRUE(ping.Active());
  ping.Stop();
  EXPECT_FALSE(ping.Active());
  // A stopped pinger starts again and resolves afresh.
  EXPECT_TRUE(ping.Start());
  EXPECT_EQ(ping.Address(), inet_addr("10.0.0.2"));
}

TEST_F(IcmpDllPingStart, SendPingNumbersRequestsFromZero)
{
  TIcmpDllPing ping;
  ping.HostName = "10.0.0.1";
  ASSERT_TRUE(ping.Start());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ping.SendPing());
  EXPECT_EQ(ping.NextPingID(), 3u);
  ASSERT_EQ(ping.PingDataList().Count(), 3);
  // No event loop runs between the sends and these checks, so the entries are still seen as sent,
  // with IDs 0, 1 and 2 in sending order.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ping.PingDataList()[i]->ID, static_cast<uint32_t>(i));
    EXPECT_EQ(ping.PingDataList()[i]->Status, ps_Sent);
  }
}
