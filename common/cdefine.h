// Shared definitions of the library: status codes and the item codes the
// library itself uses.
#ifndef GK_COMMON_CDEFINE_H
#define GK_COMMON_CDEFINE_H

// Status codes returned by the library's operations; 0 is success.
enum StatusCode : int {
  ST_OK = 0,
  ST_LIST_FAILED = 1,        // an internal list could not be built
  ST_ALREADY = 3,            // descriptor already watched / communication suspended
  ST_NO_VALUE = 4,           // NULL text, no value and no default, unresolvable name
  ST_NO_NODE = 5,            // no node for the code; code not handled
  ST_OPEN_FAILED = 7,        // a port or file could not be opened
  ST_WRITE_FAILED = 10,
  ST_NOT_OPEN = 11,          // copy from a file that is not open
  ST_WRONG_TYPE = 13,        // transaction item type does not fit the group
  ST_SYSCALL_FAILED = 33,    // an operating-system call failed
  ST_BAD_FORM = 33,          // a text without the expected fields
  ST_DEVICE_CLOSED = 34,
  ST_INVALID = 35,           // invalid argument
  ST_UNCHANGED = 36,         // value unchanged
  ST_REMOVE_FAILED = 37,
  ST_MOVE_FAILED = 38,       // could not be moved, or was copied instead
  ST_NOT_IN_TABLE = 42,      // configuration code not in the item table
  ST_NOT_IN_MEMORY = 43,     // section or key missing in the in-memory copy
  ST_DEFAULT_USED = 44,      // configuration value missing or empty; default returned
  ST_CONFIG_MISSING = 45,
  ST_INI_IO = 46,            // ini file cannot be opened or written
  ST_NO_SECTION = 48,
  ST_NO_KEY = 49,
  ST_UNKNOWN_KIND = 50,      // schedule entry of an unknown kind
  ST_NO_PROTOCOL = 52,
  ST_NO_RECORDS = 60,
  ST_PEER_CLOSED = 62,
  ST_DUPLICATE = 67,         // observer already registered for the code
  ST_BAD_INDEX = 69,
  ST_NO_TASK = 93,
  ST_BAD_MODE = 101,
  ST_BAD_CALENDAR = 112,
  ST_PASSED = 113,
  // Client/server link.
  ST_NOT_DATAGRAM = 8,       // a datagram operation on a socket that is not one
  ST_TIMEOUT = 12,
  ST_FD_NOT_SET = 31,        // the descriptor could not be put into a select() set
  ST_GCIP_UNKNOWN_CODE = 32, // an item code the link does not know
  ST_LOGIN_REFUSED = 46,
  ST_NETWORK_OFF = 84,
  ST_HANDSHAKE_FAILED = 85,  // named-pipe handshake failed; no alert stream
  ST_CLOSE_FAILED = 87,
  ST_DIGEST_MISMATCH = 115,
  ST_LOGIN_PART_MISSING = 116,
  ST_NO_STREAM = 118,
  ST_HELLO_NOT_BUILT = 120,
  ST_MESSAGE_TOO_LONG = 121, // a reply or alert would not fit the link's framing
  // Devices.
  ST_REGISTER_DECODED = 6,   // a status register was read; its bits went out as events
  // Shutdown.
  ST_CANNOT_CANCEL = 140,    // a shutdown is under way that nothing can cancel any more
  // Command files and paging.
  ST_SCRIPT_MISSING = 45,    // a command file that cannot be found
  ST_SCRIPT_REFUSED = 46,    // a command file that may not be run
  ST_PAGER_USER_INCOMPLETE = 102,  // a user to page without a pager number
};

// Class identifiers answered by Obj::ClassId.
enum ClassIdent : int {
  CID_OBJ = 1,
  CID_ATTRIBUTE = 3,
  CID_COMMDEVICE = 13,
  CID_EVENTNODE = 24,
  CID_EVENT = 34,
  CID_EVENTTIMER = 35,
  CID_FILE = 40,
  CID_ITEMCODE = 45,
  CID_MESSAGE = 57,
  CID_NODE = 62,
  CID_POLLPARAM = 68,
  CID_PORT = 72,
  CID_TIMESTAMP = 96,
  CID_TATTRIBUTE = 97,
  CID_TIMER = 100,
  CID_TRANSACTIONITEM = 105,
  CID_TRANSACTIONGROUP = 106,
  CID_QSXSTRING = 139,
};

// Transaction types of groups and items.
enum TransactionType : int {
  TT_GET = 0,
  TT_SET = 1,
  TT_ALERT = 3,
  TT_RECORD_GET = 8,
  TT_RECORD_SET = 9,
};

// Item codes internal to the programs used by the library itself.
constexpr int IC_TIMER_ID = 7035;      // attribute: identifier of the timer that delivered an event
constexpr int IC_OWNER_GONE = 7041;    // the owner of a device going away
constexpr int IC_ANY = 7014;           // "any" when event types are matched

// Poll-parameter tables hold this many entries, indexed by item code.
constexpr int PROTOCOL_TABLE_SIZE = 10000;

#endif
