// The host object: the server-host items (2000-2999): host name, the
// configured UPS port and signalling type, the local date and time.
#ifndef GK_UPS_HOST_H
#define GK_UPS_HOST_H

#include <string>

#include "common/obj.h"
#include "common/updateobj.h"

class Host : public UpdateObj {
 public:
  explicit Host(UpdateObj* owner) : owner_(owner) {}
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // The host name as this class knows it: [Server] HostName.
  virtual int GetHostName(std::string& name);

  UpdateObj* GetOwner() const { return owner_; }

  // 0 when `path` may become the UPS port: listed in [Ups] AllowedPortNames
  // and a character device; 35 otherwise.
  static int CheckPortName(const char* path);

 private:
  UpdateObj* owner_;
  NullableText host_name_;
};

// The daemon's host object: the system's short host name, and a port that
// must answer as a terminal before it is taken.
class UnixHost : public Host {
 public:
  explicit UnixHost(UpdateObj* owner);
  int Set(int code, const char* value) override;
  int GetHostName(std::string& name) override;

 private:
  std::string system_name_;
};

#endif
