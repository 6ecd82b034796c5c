/*
 * Turns a host name or dotted IPv4 text into a dotted address and, where one is found, a host
 * entry. NetAddr keeps the text and passes it to its AddressType, whose Resolve tries the
 * machine's own name, then a literal, then the resolver. ResolveAddress goes from an address back
 * to a host entry. Both resolver paths run through Lookup.
 */
#include "common/netaddr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "common/utils.h"

namespace {

constexpr int kHostNameSize = 80;

// The resolver's pointers lead into Lookup's work buffer, which is freed on return, so everything
// is copied out.
std::unique_ptr<HostEntry> CopyHostEntry(const hostent& he) {
  auto copy = std::make_unique<HostEntry>();
  if (he.h_name) copy->name = he.h_name;
  for (char** a = he.h_aliases; a && *a; ++a) copy->aliases.emplace_back(*a);
  copy->addrtype = he.h_addrtype;
  copy->length = he.h_length;
  // An entry of another family keeps its names but gets no addresses, which Resolve treats as a
  // failure.
  if (he.h_addrtype == AF_INET && he.h_length == static_cast<int>(sizeof(in_addr))) {
    for (char** p = he.h_addr_list; p && *p; ++p) {
      in_addr addr;
      std::memcpy(&addr, *p, sizeof addr);
      copy->addresses.push_back(addr);
    }
  }
  return copy;
}

// Runs one of the reentrant resolver calls, growing its work buffer while it
// asks for more room. Answers the host entry, or NULL.
template <typename Call>
std::unique_ptr<HostEntry> Lookup(Call call) {
  std::vector<char> work(2048);
  // The buffer doubles from 2048 bytes, so the eighth and last call has 262144. Other resolver
  // errors end the loop at once.
  for (int tries = 0; tries < 8; ++tries) {
    hostent he{};
    hostent* result = nullptr;
    int herr = 0;
    int rc = call(&he, work.data(), work.size(), &result, &herr);
    if (rc == ERANGE) {
      work.resize(work.size() * 2);
      continue;
    }
    if (rc != 0 || !result) return nullptr;
    return CopyHostEntry(*result);
  }
  return nullptr;
}

}  // namespace

AddressType::AddressType(const AddressType& other) : BaseAddressType(other) { *this = other; }

AddressType& AddressType::operator=(const AddressType& other) {
  if (this == &other) return *this;
  std::memcpy(dotted_, other.dotted_, sizeof dotted_);
  // The host entry is cloned because each object owns its own.
  host_ = other.host_ ? std::make_unique<HostEntry>(*other.host_) : nullptr;
  return *this;
}

AddressType::~AddressType() = default;

void AddressType::Clear() {
  dotted_[0] = '\0';
  host_.reset();
}

void AddressType::SetDotted(const in_addr& addr) {
  if (!::inet_ntop(AF_INET, &addr, dotted_, sizeof dotted_)) dotted_[0] = '\0';
}

int AddressType::Resolve(const char* name) {
  // Cleared before the checks, so a failed call leaves no earlier address behind.
  Clear();
  if (!name || !*name || std::strchr(name, '/')) return ST_NO_VALUE;

  char own[kHostNameSize + 1];
  // The machine's own name, in any letter case, becomes loopback without a resolver call; success
  // here leaves the host entry null.
  if (GetHostName(own, sizeof own) == ST_OK && own[0] && ::strcasecmp(own, name) == 0) {
    std::strcpy(dotted_, "127.0.0.1");
    return ST_OK;
  }

  in_addr literal;
  if (::inet_pton(AF_INET, name, &literal) == 1) {
    host_ = std::make_unique<HostEntry>();
    host_->name = name;
    host_->addresses.push_back(literal);
    SetDotted(literal);
    return ST_OK;
  }

  auto entry = Lookup([name](hostent* he, char* buf, size_t len, hostent** res, int* herr) {
    return ::gethostbyname_r(name, he, buf, len, res, herr);
  });
  if (!entry || entry->addresses.empty()) return ST_NO_VALUE;
  // Only the first address becomes the dotted form; the others remain in the host entry.
  SetDotted(entry->addresses.front());
  host_ = std::move(entry);
  return ST_OK;
}

int AddressType::ResolveAddress(const char* dotted, int family) {
  in_addr addr;
  // Checked before anything is changed, so ST_INVALID leaves the earlier address and host entry
  // intact.
  if (family != AF_INET || !dotted || ::inet_pton(AF_INET, dotted, &addr) != 1) return ST_INVALID;
  // Set before the lookup: on ST_NO_VALUE the dotted address is still the new one, just without a
  // host entry.
  SetDotted(addr);
  host_.reset();
  auto entry = Lookup([&addr](hostent* he, char* buf, size_t len, hostent** res, int* herr) {
    return ::gethostbyaddr_r(&addr, sizeof addr, AF_INET, he, buf, len, res, herr);
  });
  if (!entry) return ST_NO_VALUE;
  host_ = std::move(entry);
  return ST_OK;
}

NetAddr::NetAddr(const char* text) { SetStatus(SetAddress(text)); }

NetAddr::NetAddr(const NetAddr& other) : BaseNetAddr() { *this = other; }

// Copies the resolved result as it stands, without resolving the name again.
NetAddr& NetAddr::operator=(const NetAddr& other) {
  if (this == &other) return *this;
  Obj::operator=(other);
  text_ = other.text_;
  *address_type_ = *other.address_type_;
  return *this;
}

int NetAddr::SetAddress(const char* text) {
  // A null text is resolved as an empty one, which gives ST_NO_VALUE. The text is kept even when
  // resolving fails.
  text_ = text ? std::string(text).substr(0, kMaxText) : std::string();
  return address_type_->Resolve(text_.c_str());
}

int NetAddr::Equal(const NetAddr& other) const { return Compare(other) == 0 ? 1 : 0; }

int NetAddr::Compare(const NetAddr& other) const { return std::strcmp(GetDotted(), other.GetDotted()); }
