// One exchange with a device or a peer.
#ifndef GK_COMMON_MESSAGE_H
#define GK_COMMON_MESSAGE_H

#include "common/obj.h"

// A plain value holder: setters store what they are given without range checks, and changing one
// field leaves the others alone.
class Message : public Obj {
 public:
  static constexpr int kDefaultCharDelayMs = 40;

  Message() = default;
  explicit Message(int code) : code_(code) {}
  Message(int code, int type) : code_(code), type_(type) {}
  Message(int code, int type, const char* argument) : code_(code), type_(type), argument_(argument) {}
  // Copies are memberwise, so a copy also carries the reply and both timings.
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;

  // Equal casts on the strength of this identifier, so a subclass that answers another one never
  // equals a plain Message.
  int ClassId() const override { return CID_MESSAGE; }
  // Same code.
  int Equal(const Obj* other) const override;

  int GetCode() const { return code_; }
  void SetCode(int code) { code_ = code; }
  int GetType() const { return type_; }
  void SetType(int type) { type_ = type; }
  int GetTimeout() const { return timeout_; }
  void SetTimeout(int ms) { timeout_ = ms; }
  const char* GetText() const { return text_.Get(); }
  void SetText(const char* text) { text_.Assign(text); }
  const char* GetArgument() const { return argument_.Get(); }
  void SetArgument(const char* argument) { argument_.Assign(argument); }
  const char* GetExpected() const { return expected_.Get(); }
  void SetExpected(const char* expected) { expected_.Assign(expected); }
  const char* GetReply() const { return reply_.Get(); }
  void SetReply(const char* reply) { reply_.Assign(reply); }
  // Drops only the reply; code, texts and timings stay for another exchange.
  void ClearReply() { reply_.Clear(); }
  int GetCharDelay() const { return char_delay_; }
  void SetCharDelay(int ms) { char_delay_ = ms; }

 private:
  int32_t code_ = 0;
  int32_t type_ = 0;
  // In milliseconds; no constructor takes it, so it stays 0 until SetTimeout.
  int32_t timeout_ = 0;
  NullableText text_;
  NullableText argument_;
  NullableText expected_;
  NullableText reply_;
  int32_t char_delay_ = kDefaultCharDelayMs;
};

#endif
