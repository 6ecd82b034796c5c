// The identity text a smart-signalling UPS of ours answers to command "y".
// The daemon refuses a UPS that answers anything else; the UPS simulator
// answers it. Eight characters, none of them an alert character.
#ifndef GK_UPS_IDENTITY_H
#define GK_UPS_IDENTITY_H

constexpr char kUpsIdentityText[] = "GK-UPS01";
constexpr int kUpsIdentityLength = sizeof(kUpsIdentityText) - 1;
static_assert(kUpsIdentityLength == 8, "the identity text has eight characters");

#endif
