// Addresses, ports and the stream base.
#include "common/netaddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/stream.h"
#include "common/utils.h"
#include "tests/support/isolated.h"
#include "tests/support/tempinstall.h"

namespace {

// The smallest concrete stream: every abstract operation answers 0.
class BareStream : public Stream {
 public:
  using Stream::Stream;
  int Initialize() override { return 0; }
  int Open() override { return 0; }
  int Write(const char*) override { return 0; }
  int Read(char* buffer, int& length, int) override {
    buffer[0] = '\0';
    length = 0;
    return 0;
  }
  int Close() override { return 0; }
};

const char kHosts[] =
    "127.0.0.1 localhost\n"
    "10.20.30.40 upsbox upsbox.lab\n"
    "10.9.9.9 gkhost\n"       // the host's own name maps elsewhere: it must not be looked up
    "10.5.5.5 /dev/ttyS5\n";  // nor may a device path
const char kResolv[] = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
const char kNsswitch[] = "hosts: files dns\n";

}  // namespace

TEST(NetAddrTest, LocalShortNameIsLoopbackWithoutIsolation) {
  char own[81];
  ASSERT_EQ(GetHostName(own, sizeof own), 0);
  ASSERT_NE(own[0], '\0');
  NetAddr a(own);
  EXPECT_EQ(a.GetStatus(), 0);
  EXPECT_STREQ(a.GetDotted(), "127.0.0.1");
  EXPECT_STREQ(a.GetText(), own);
}

TEST(NetAddrTest, EmptyAndOverlongTexts) {
  NetAddr empty;
  EXPECT_STREQ(empty.GetText(), "");
  EXPECT_STREQ(empty.GetDotted(), "");
  EXPECT_EQ(empty.SetAddress(""), ST_NO_VALUE);
  EXPECT_EQ(empty.SetAddress(nullptr), ST_NO_VALUE);

  std::string longpath = "/" + std::string(300, 'p');
  NetAddr a(longpath.c_str());
  EXPECT_EQ(std::string(a.GetText()), longpath.substr(0, 127));
  EXPECT_EQ(a.GetStatus(), ST_NO_VALUE);
}

TEST(NetAddrTest, DottedAddressStandsForItselfAndCopiesKeepTheResolution) {
  NetAddr a("192.0.2.7");
  EXPECT_EQ(a.GetStatus(), 0);
  EXPECT_STREQ(a.GetDotted(), "192.0.2.7");
  ASSERT_NE(a.GetAddressType()->GetHostEntry(), nullptr);
  EXPECT_EQ(a.GetAddressType()->GetHostEntry()->addresses.size(), 1u);

  NetAddr copy(a);
  EXPECT_STREQ(copy.GetText(), "192.0.2.7");
  EXPECT_STREQ(copy.GetDotted(), "192.0.2.7");
  EXPECT_NE(copy.GetAddressType(), a.GetAddressType());
  EXPECT_TRUE(copy.Equal(a));

  NetAddr other("192.0.2.8");
  EXPECT_FALSE(other.Equal(a));
  EXPECT_GT(other.Compare(a), 0);
  EXPECT_LT(a.Compare(other), 0);
  other = a;
  EXPECT_TRUE(other.Equal(a));
}

TEST(NetAddrTest, ReverseResolutionRefusesWhatIsNoDottedAddress) {
  AddressType t;
  EXPECT_EQ(t.ResolveAddress("not-an-address", AF_INET), ST_INVALID);
  EXPECT_EQ(t.ResolveAddress("10.1.1.1", AF_INET6), ST_INVALID);
  EXPECT_STREQ(t.GetAddressText(), "");
}

TEST(PortTest, StreamBaseAnswers) {
  BareStream s;
  EXPECT_EQ(s.GetPortState(), Stream::kClosed);
  EXPECT_EQ(s.GetFd(), -5);
  EXPECT_EQ(s.CheckConnection(), 0);
  EXPECT_EQ(s.SetMode(1, 2), 0);
  EXPECT_EQ(s.SetCharDelay(1100), 1100);
  EXPECT_EQ(s.SetRequestCode(202), 202);
  EXPECT_EQ(s.ClassId(), CID_PORT);
  s.SetPortState(Stream::kOpen);
  EXPECT_EQ(s.GetPortState(), Stream::kOpen);
}

TEST(PortTest, PortsCompareByAddress) {
  BareStream a(NetAddr("192.0.2.1")), b(NetAddr("192.0.2.1")), c(NetAddr("192.0.2.2"));
  EXPECT_TRUE(a.Equal(&b));
  EXPECT_FALSE(a.Equal(&c));
  NetAddr plain("192.0.2.1");
  EXPECT_FALSE(a.Equal(&plain));  // not a port
  EXPECT_FALSE(a.Equal(nullptr));
  EXPECT_STREQ(a.GetAddress().GetText(), "192.0.2.1");

  // Unresolved addresses carry no dotted text: two devices compare equal as
  // ports, and only their texts tell them apart.
  BareStream d0(NetAddr("/dev/ttyS0")), d1(NetAddr("/dev/ttyS1"));
  EXPECT_TRUE(d0.Equal(&d1));
  EXPECT_STRNE(d0.GetAddress().GetText(), d1.GetAddress().GetText());
}

// With a host name of our own, fixture hosts and resolver files and a name
// server that counts what it is asked: which names reach the resolver, and
// what each resolves to.
TEST(NetAddrTest, ResolutionInAnIsolatedHost) {
  gktest::TempInstall inst(nullptr);
  std::string hosts = inst.InWork("hosts"), resolv = inst.InWork("resolv.conf"), nss = inst.InWork("nsswitch.conf");
  gktest::WriteFile(hosts, kHosts);
  gktest::WriteFile(resolv, kResolv);
  gktest::WriteFile(nss, kNsswitch);
  gktest::Isolation iso;
  iso.hostname = "gkhost.example";
  iso.binds = {{hosts, "/etc/hosts"}, {resolv, "/etc/resolv.conf"}, {nss, "/etc/nsswitch.conf"}};

  std::string out;
  bool ran = gktest::RunIsolated(
      iso,
      [] {
        std::ostringstream o;
        gktest::FakeNameServer dns;
        if (!dns.Ok()) return std::string("no name server");
        const char* names[] = {"gkhost",     "GKHOST",   "/dev/ttyS5", "/tmp/.gk/pub_dlisten",
                               "upsbox",     "10.20.30.40", "nosuchhost"};
        for (const char* name : names) {
          NetAddr a(name);
          o << name << "|" << a.GetStatus() << "|" << a.GetDotted() << "|" << dns.TakeQueries().size() << "\n";
        }
        // A failed resolution leaves no stale address behind.
        NetAddr a("upsbox");
        int r = a.SetAddress("nosuchhost");
        o << "stale|" << r << "|" << a.GetDotted() << "|" << a.Equal(NetAddr("upsbox")) << "\n";
        // A host's name and its dotted address are the same address.
        o << "equal|" << NetAddr("upsbox").Equal(NetAddr("10.20.30.40")) << "\n";
        dns.TakeQueries();
        // Copies ask nobody.
        NetAddr b("upsbox");
        NetAddr c(b);
        o << "copy|" << c.GetDotted() << "|" << dns.TakeQueries().size() << "\n";
        // Reverse lookups: a known address gets its host entry; an unknown one
        // keeps its dotted text.
        AddressType t;
        int r1 = t.ResolveAddress("10.20.30.40", AF_INET);
        o << "reverse|" << r1 << "|" << t.GetAddressText() << "|"
          << (t.GetHostEntry() ? t.GetHostEntry()->name : "-") << "\n";
        int r2 = t.ResolveAddress("10.77.0.1", AF_INET);
        o << "reverse|" << r2 << "|" << t.GetAddressText() << "|" << (t.GetHostEntry() ? "entry" : "-") << "\n";
        return o.str();
      },
      &out);
  if (!ran) GTEST_SKIP() << out;

  std::istringstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<std::string> want = {
      "gkhost|0|127.0.0.1|0",  "GKHOST|0|127.0.0.1|0", "/dev/ttyS5|4||0", "/tmp/.gk/pub_dlisten|4||0",
      "upsbox|0|10.20.30.40|0", "10.20.30.40|0|10.20.30.40|0",
  };
  ASSERT_GE(lines.size(), want.size() + 1) << out;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);
  // The unknown name was asked of the name server and gave no address.
  EXPECT_EQ(lines[6].substr(0, 14), "nosuchhost|4||") << lines[6];
  EXPECT_NE(lines[6], "nosuchhost|4||0");
  std::vector<std::string> rest(lines.begin() + 7, lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"stale|4||0", "equal|1", "copy|10.20.30.40|0",
                                            "reverse|0|10.20.30.40|upsbox", "reverse|4|10.77.0.1|-"}))
      << out;
}
