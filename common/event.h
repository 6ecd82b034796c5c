// A numbered event: code, value text, serial number and further attributes.
#ifndef GK_COMMON_EVENT_H
#define GK_COMMON_EVENT_H

#include "common/obj.h"
#include "common/qlist.h"

class Event : public Obj {
 public:
  // Both take a new serial from the process-wide event counter (first is 1).
  Event(int code, const char* value);
  Event(int code, int value);
  // Keeps the serial, code and value; copies every attribute.
  Event(const Event& other);
  Event& operator=(const Event&) = delete;
  ~Event() override;

  int ClassId() const override { return CID_EVENT; }
  // Same code; serials, values and attributes are not compared.
  int Equal(const Obj* other) const override;

  int GetCode() const { return own_.GetCode(); }
  void SetCode(int code) { own_.SetCode(code); }
  const char* GetValue() const { return own_.GetValue(); }
  int SetValue(const char* value) { return own_.SetValue(value); }
  int SetValue(int value) { return own_.SetValue(value); }
  int GetSerial() const { return serial_; }
  List* GetAttributeList() { return &attributes_; }
  const List* GetAttributeList() const { return &attributes_; }

  // Value of the first attribute with `code`, NULL when there is none.
  const char* GetAttribute(int code) const;
  // Replaces the first attribute with `code`, or appends one.
  int SetAttribute(int code, const char* value);
  int SetAttribute(int code, int value);
  // Appends even when an attribute with `code` exists; NULL adds nothing.
  int AddAttribute(int code, const char* value);
  int AddAttribute(int code, int value);
  // Appends the value written "%.2f".
  int AddAttribute(int code, double value);
  // Appends `attribute`, which the event then owns.
  int AddAttribute(Attribute* attribute);

  // Drops the attribute with this code (the first one), if any.
  void RemoveAttribute(int code);

 private:
  Attribute* FindAttribute(int code) const;

  int32_t serial_;
  Attribute own_;
  List attributes_;  // Attribute*, owned
};

// Starts the event numbering again (tests).
void ResetEventSerials();

#endif
