// Root objects and texts: Obj, QsxString, Attribute, TAttribute, TimeStamp,
// Container and QsxSortable.
#ifndef GK_COMMON_OBJ_H
#define GK_COMMON_OBJ_H

#include <cstdint>
#include <ctime>
#include <string>

#include "common/cdefine.h"

// An owned text that may be absent (NULL). Get() answers the stored pointer,
// valid until the next assignment or the holder's destruction.
class NullableText {
 public:
  NullableText() = default;
  explicit NullableText(const char* s) { Assign(s); }
  void Assign(const char* s) {
    if (s) {
      str_ = s;
      null_ = false;
    } else {
      str_.clear();
      null_ = true;
    }
  }
  void Clear() { Assign(nullptr); }
  const char* Get() const { return null_ ? nullptr : str_.c_str(); }
  bool IsNull() const { return null_; }
  // The text, or "" when absent.
  const std::string& Str() const { return str_; }

 private:
  std::string str_;
  bool null_ = true;
};

// NULL-safe text equality: two absent texts are equal, an absent text equals
// no present one.
bool TextsEqual(const char* a, const char* b);

class Obj {
 public:
  Obj() = default;
  Obj(const Obj&) = default;
  Obj& operator=(const Obj&) = default;
  virtual ~Obj() = default;

  virtual int ClassId() const { return CID_OBJ; }
  // 1 when `other` equals this object; identity unless a class defines more.
  virtual int Equal(const Obj* other) const { return other == this ? 1 : 0; }

  int GetStatus() const { return status_; }
  void SetStatus(int status) { status_ = status; }

 private:
  int32_t status_ = 0;
};

class QsxString : public Obj {
 public:
  explicit QsxString(const char* text) : text_(text ? text : "") {}
  int ClassId() const override { return CID_QSXSTRING; }
  int Equal(const Obj* other) const override;
  const char* GetText() const { return text_.c_str(); }

 private:
  std::string text_;
};

// A numeric code with a text value.
class Attribute : public Obj {
 public:
  Attribute(int code, const char* value) : code_(code), value_(value) {}
  Attribute(int code, int value);
  Attribute(const Attribute& other) = default;
  Attribute& operator=(const Attribute&) = default;

  int ClassId() const override { return CID_ATTRIBUTE; }
  // Same class and same code; values are not compared.
  int Equal(const Obj* other) const override;

  int SetValue(const char* value);
  int SetValue(int value);
  void SetCode(int code) { code_ = code; }
  int GetCode() const { return code_; }
  const char* GetValue() const { return value_.Get(); }

 private:
  int32_t code_;
  NullableText value_;
};

// A pair of name and value texts.
class TAttribute : public Obj {
 public:
  TAttribute(const char* name, const char* value) : name_(name), value_(value) {}
  TAttribute(const TAttribute& other) = default;
  TAttribute& operator=(const TAttribute&) = default;

  int ClassId() const override { return CID_TATTRIBUTE; }
  // Same class, equal names and equal values (absent texts compare safely).
  int Equal(const Obj* other) const override;

  const char* GetName() const { return name_.Get(); }
  const char* GetValue() const { return value_.Get(); }
  void SetValue(const char* value) { value_.Assign(value); }

 private:
  NullableText name_;
  NullableText value_;
};

// A point in time, taken from the library clock when made.
class TimeStamp : public Obj {
 public:
  TimeStamp();
  explicit TimeStamp(time_t t) : time_(t) {}
  int ClassId() const override { return CID_TIMESTAMP; }
  int Equal(const Obj* other) const override;
  time_t GetTime() const { return time_; }
  // Local time as "%d%b%y %H:%M:%S".
  std::string Format() const;

 private:
  time_t time_;
};

// The ordering of elements of sorted lists.
class QsxSortable : public Obj {
 public:
  virtual int IsGreater(const QsxSortable* other) const = 0;
  virtual int IsLess(const QsxSortable* other) const = 0;
};

// A cursor over a Container's elements.
class ContainerCursor {
 public:
  virtual ~ContainerCursor() = default;
  // The next element, NULL after the last.
  virtual const Obj* Next() = 0;
};

// The library's abstract collection interface.
class Container : public Obj {
 public:
  virtual int Count() const = 0;
  virtual ContainerCursor* NewCursor() const = 0;
  // Both run out together and every pair of elements is equal.
  int Equal(const Obj* other) const override;
};

#endif
