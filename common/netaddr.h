// Network addresses: an address as the user or the configuration wrote it (a
// host name, a dotted IPv4 address, a device path or a pipe name) together
// with its resolved dotted form.
#ifndef GK_COMMON_NETADDR_H
#define GK_COMMON_NETADDR_H

#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

#include "common/obj.h"

// What the resolver said about a host, copied out of its static record.
struct HostEntry {
  std::string name;                  // official name
  std::vector<std::string> aliases;
  int addrtype = AF_INET;
  int length = 4;
  std::vector<in_addr> addresses;    // in the resolver's order
};

class BaseAddressType : public Obj {
 public:
  virtual int Kind() const = 0;
};

// The resolved form of an address: the dotted text (empty until resolved) and
// a copy of the host entry.
class AddressType : public BaseAddressType {
 public:
  static constexpr int kDottedSize = 16;  // "255.255.255.255" and its NUL

  AddressType() = default;
  AddressType(const AddressType& other);
  AddressType& operator=(const AddressType& other);
  ~AddressType() override;

  int Kind() const override { return 0; }

  // Resolves a name. The host's own short name (any case) is 127.0.0.1, a
  // dotted address stands for itself, and a text holding '/' (a device path
  // or a pipe) is no host name: none of these reaches the resolver. Anything
  // else is looked up; 0 when it resolved. When it did not (4), the object
  // holds no address at all, never the one of an earlier name.
  int Resolve(const char* name);
  // Reverse lookup of a dotted address of `family` (AF_INET only). The
  // dotted text is kept whether or not the lookup finds a host; the host
  // entry is copied when it does. 0 found, 4 not found, 35 not a dotted
  // IPv4 address (nothing changes then).
  int ResolveAddress(const char* dotted, int family);

  // The dotted address, "" when unresolved.
  const char* GetAddressText() const { return dotted_; }
  // The copied host entry, NULL when none.
  const HostEntry* GetHostEntry() const { return host_.get(); }
  void Clear();

 private:
  void SetDotted(const in_addr& addr);

  char dotted_[kDottedSize] = "";
  std::unique_ptr<HostEntry> host_;
};

class BaseNetAddr : public Obj {
 public:
  BaseNetAddr() : address_type_(std::make_unique<AddressType>()) {}
  AddressType* GetAddressType() const { return address_type_.get(); }
  virtual int Kind() const = 0;

 protected:
  std::unique_ptr<AddressType> address_type_;
};

class NetAddr : public BaseNetAddr {
 public:
  static constexpr int kMaxText = 127;

  // Empty text, unresolved.
  NetAddr() = default;
  // Stores the text (cut at 127 characters) and resolves it; the result of
  // the resolution is the object's status.
  explicit NetAddr(const char* text);
  // Takes over the other's text and its resolved form as they are: a copy
  // asks the resolver nothing.
  NetAddr(const NetAddr& other);
  NetAddr& operator=(const NetAddr& other);

  using Obj::Equal;
  int Kind() const override { return 0; }

  // Stores and resolves the text; answers the resolution's result (0, or 4
  // when the name gave no address).
  virtual int SetAddress(const char* text);
  // The resolved dotted texts are equal. Two unresolved addresses (two
  // device paths, say) are therefore equal: tell those apart by GetText.
  virtual int Equal(const NetAddr& other) const;
  // strcmp of the resolved dotted texts.
  virtual int Compare(const NetAddr& other) const;

  // The address as given.
  const char* GetText() const { return text_.c_str(); }
  // The resolved dotted address, "" when unresolved.
  const char* GetDotted() const { return address_type_->GetAddressText(); }

 private:
  std::string text_;
};

#endif
