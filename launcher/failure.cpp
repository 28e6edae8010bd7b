#include "failure.h"

#include <array>
#include <utility>

#include "text.h"
#include "unicode_data.h"

namespace launcher {

namespace {

// Phrases of the launcher's own error numbers, one row per number from
// kFixedTextFirst: the POSIX error names in alphabetical order (aliases left
// out), each with its usual phrase.
constexpr std::array<std::string_view, kFixedTextLast - kFixedTextFirst + 1> kFixedTexts = {
    "argument list too long",                             // 0x00 E2BIG
    kPermissionDenied,                                    // 0x01 EACCES
    "address already in use",                             // 0x02 EADDRINUSE
    "cannot assign requested address",                    // 0x03 EADDRNOTAVAIL
    "advertise error",                                    // 0x04 EADV
    "address family not supported by protocol",           // 0x05 EAFNOSUPPORT
    "resource temporarily unavailable",                   // 0x06 EAGAIN
    "operation already in progress",                      // 0x07 EALREADY
    "invalid exchange",                                   // 0x08 EBADE
    "bad file descriptor",                                // 0x09 EBADF
    "file descriptor in bad state",                       // 0x0a EBADFD
    "bad message",                                        // 0x0b EBADMSG
    "invalid request descriptor",                         // 0x0c EBADR
    "invalid request code",                               // 0x0d EBADRQC
    "invalid slot",                                       // 0x0e EBADSLT
    "bad font file format",                               // 0x0f EBFONT
    "device or resource busy",                            // 0x10 EBUSY
    "operation canceled",                                 // 0x11 ECANCELED
    "no child processes",                                 // 0x12 ECHILD
    "channel number out of range",                        // 0x13 ECHRNG
    "communication error on send",                        // 0x14 ECOMM
    "software caused connection abort",                   // 0x15 ECONNABORTED
    "connection refused",                                 // 0x16 ECONNREFUSED
    "connection reset by peer",                           // 0x17 ECONNRESET
    "resource deadlock avoided",                          // 0x18 EDEADLK
    "destination address required",                       // 0x19 EDESTADDRREQ
    "numerical argument out of domain",                   // 0x1a EDOM
    "RFS specific error",                                 // 0x1b EDOTDOT
    "disk quota exceeded",                                // 0x1c EDQUOT
    "file exists",                                        // 0x1d EEXIST
    "bad address",                                        // 0x1e EFAULT
    "file too large",                                     // 0x1f EFBIG
    "host is down",                                       // 0x20 EHOSTDOWN
    "no route to host",                                   // 0x21 EHOSTUNREACH
    "memory page has hardware error",                     // 0x22 EHWPOISON
    "identifier removed",                                 // 0x23 EIDRM
    "invalid or incomplete multibyte or wide character",  // 0x24 EILSEQ
    "operation now in progress",                          // 0x25 EINPROGRESS
    "interrupted system call",                            // 0x26 EINTR
    kInvalidArgument,                                     // 0x27 EINVAL
    "input/output error",                                 // 0x28 EIO
    "transport endpoint is already connected",            // 0x29 EISCONN
    "is a directory",                                     // 0x2a EISDIR
    "is a named type file",                               // 0x2b EISNAM
    "key has expired",                                    // 0x2c EKEYEXPIRED
    "key was rejected by service",                        // 0x2d EKEYREJECTED
    "key has been revoked",                               // 0x2e EKEYREVOKED
    "level 2 halted",                                     // 0x2f EL2HLT
    "level 2 not synchronized",                           // 0x30 EL2NSYNC
    "level 3 halted",                                     // 0x31 EL3HLT
    "level 3 reset",                                      // 0x32 EL3RST
    "can not access a needed shared library",             // 0x33 ELIBACC
    "accessing a corrupted shared library",               // 0x34 ELIBBAD
    "cannot exec a shared library directly",              // 0x35 ELIBEXEC
    "attempting to link in too many shared libraries",    // 0x36 ELIBMAX
    ".lib section in a.out corrupted",                    // 0x37 ELIBSCN
    "link number out of range",                           // 0x38 ELNRNG
    "too many levels of symbolic links",                  // 0x39 ELOOP
    "wrong medium type",                                  // 0x3a EMEDIUMTYPE
    "too many open files",                                // 0x3b EMFILE
    "too many links",                                     // 0x3c EMLINK
    "message too long",                                   // 0x3d EMSGSIZE
    "multihop attempted",                                 // 0x3e EMULTIHOP
    "file name too long",                                 // 0x3f ENAMETOOLONG
    "no XENIX semaphores available",                      // 0x40 ENAVAIL
    "network is down",                                    // 0x41 ENETDOWN
    "network dropped connection on reset",                // 0x42 ENETRESET
    "network is unreachable",                             // 0x43 ENETUNREACH
    "too many open files in system",                      // 0x44 ENFILE
    "no anode",                                           // 0x45 ENOANO
    "no buffer space available",                          // 0x46 ENOBUFS
    "no CSI structure available",                         // 0x47 ENOCSI
    "no data available",                                  // 0x48 ENODATA
    "no such device",                                     // 0x49 ENODEV
    "no such file or directory",                          // 0x4a ENOENT
    "exec format error",                                  // 0x4b ENOEXEC
    "required key not available",                         // 0x4c ENOKEY
    "no locks available",                                 // 0x4d ENOLCK
    "link has been severed",                              // 0x4e ENOLINK
    "no medium found",                                    // 0x4f ENOMEDIUM
    "cannot allocate memory",                             // 0x50 ENOMEM
    "no message of desired type",                         // 0x51 ENOMSG
    "machine is not on the network",                      // 0x52 ENONET
    "package not installed",                              // 0x53 ENOPKG
    "protocol not available",                             // 0x54 ENOPROTOOPT
    "no space left on device",                            // 0x55 ENOSPC
    "out of streams resources",                           // 0x56 ENOSR
    "device not a stream",                                // 0x57 ENOSTR
    "function not implemented",                           // 0x58 ENOSYS
    "block device required",                              // 0x59 ENOTBLK
    "transport endpoint is not connected",                // 0x5a ENOTCONN
    "not a directory",                                    // 0x5b ENOTDIR
    "directory not empty",                                // 0x5c ENOTEMPTY
    "not a XENIX named type file",                        // 0x5d ENOTNAM
    "state not recoverable",                              // 0x5e ENOTRECOVERABLE
    "socket operation on non-socket",                     // 0x5f ENOTSOCK
    "inappropriate ioctl for device",                     // 0x60 ENOTTY
    "name not unique on network",                         // 0x61 ENOTUNIQ
    "no such device or address",                          // 0x62 ENXIO
    "operation not supported",                            // 0x63 EOPNOTSUPP
    "value too large for defined data type",              // 0x64 EOVERFLOW
    "owner died",                                         // 0x65 EOWNERDEAD
    "operation not permitted",                            // 0x66 EPERM
    "protocol family not supported",                      // 0x67 EPFNOSUPPORT
    "broken pipe",                                        // 0x68 EPIPE
    "protocol error",                                     // 0x69 EPROTO
    "protocol not supported",                             // 0x6a EPROTONOSUPPORT
    "protocol wrong type for socket",                     // 0x6b EPROTOTYPE
    "numerical result out of range",                      // 0x6c ERANGE
    "remote address changed",                             // 0x6d EREMCHG
    "object is remote",                                   // 0x6e EREMOTE
    "remote I/O error",                                   // 0x6f EREMOTEIO
    "interrupted system call should be restarted",        // 0x70 ERESTART
    "operation not possible due to RF-kill",              // 0x71 ERFKILL
    "read-only file system",                              // 0x72 EROFS
    "cannot send after transport endpoint shutdown",      // 0x73 ESHUTDOWN
    "socket type not supported",                          // 0x74 ESOCKTNOSUPPORT
    "illegal seek",                                       // 0x75 ESPIPE
    "no such process",                                    // 0x76 ESRCH
    "srmount error",                                      // 0x77 ESRMNT
    "stale file handle",                                  // 0x78 ESTALE
    "streams pipe error",                                 // 0x79 ESTRPIPE
    "timer expired",                                      // 0x7a ETIME
    "connection timed out",                               // 0x7b ETIMEDOUT
    "too many references: cannot splice",                 // 0x7c ETOOMANYREFS
    "text file busy",                                     // 0x7d ETXTBSY
    "structure needs cleaning",                           // 0x7e EUCLEAN
    "protocol driver not attached",                       // 0x7f EUNATCH
    "too many users",                                     // 0x80 EUSERS
    "invalid cross-device link",                          // 0x81 EXDEV
    "exchange full",                                      // 0x82 EXFULL
};
static_assert(kFixedTexts[kInvalidArgumentNumber - kFixedTextFirst] == kInvalidArgument);

// FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS:
// inserts such as %1 stay as Windows wrote them, and no line width is imposed.
constexpr std::uint32_t kMessageFlags = win::FORMAT_MESSAGE_FROM_SYSTEM |
                                        win::FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                        win::FORMAT_MESSAGE_IGNORE_INSERTS;
// US English first, then the language that Windows chooses.
constexpr std::array<std::uint32_t, 2> kMessageLanguages = {0x409, 0};
// A message that does not fit, with its terminating zero, counts as missing.
constexpr std::uint32_t kMessageBufferUnits = 300;
constexpr std::string_view kNoMessagePrefix = "winapi error #";

void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kDigits[(value >> shift) & 0xF];
  }
}

// The letter escapes of U+0007 to U+000D.
constexpr std::string_view kLetterEscapes = "abtnvfr";

}  // namespace

struct Failure::Node {
  enum class Kind { systemError, fixedText, path, call, lookup, exit };

  Kind kind;
  std::uint32_t number = 0;  // the system error number or the exit code
  std::string name;          // the phrase, operation word, function name or lookup path
  std::string path;          // the path of a path failure
  Failure reason;
};

Failure Failure::systemError(std::uint32_t number) {
  return Failure(std::make_shared<const Node>(Node{Node::Kind::systemError, number, {}, {}, {}}));
}

Failure Failure::fixedText(std::string_view phrase) {
  return Failure(
      std::make_shared<const Node>(Node{Node::Kind::fixedText, 0, std::string(phrase), {}, {}}));
}

Failure Failure::pathFailure(std::string_view operation, std::string_view path, Failure reason) {
  return Failure(std::make_shared<const Node>(
      Node{Node::Kind::path, 0, std::string(operation), std::string(path), std::move(reason)}));
}

Failure Failure::callFailure(std::string_view function, Failure reason) {
  return Failure(std::make_shared<const Node>(
      Node{Node::Kind::call, 0, std::string(function), {}, std::move(reason)}));
}

Failure Failure::lookupFailure(std::string_view path, Failure reason) {
  return Failure(std::make_shared<const Node>(
      Node{Node::Kind::lookup, 0, std::string(path), {}, std::move(reason)}));
}

Failure Failure::exitFailure(std::uint32_t exitCode) {
  return Failure(std::make_shared<const Node>(Node{Node::Kind::exit, exitCode, {}, {}, {}}));
}

std::string Failure::text(WindowsApi& api) const {
  if (!node_) return {};
  const Node& node = *node_;
  switch (node.kind) {
    case Node::Kind::systemError:
      return systemErrorText(api, node.number);
    case Node::Kind::fixedText:
      return node.name;
    case Node::Kind::path:
      return node.name + " " + node.path + ": " + node.reason.text(api);
    case Node::Kind::call:
      return node.name + ": " + node.reason.text(api);
    case Node::Kind::lookup:
      return "exec: " + quoted(node.name) + ": " + node.reason.text(api);
    case Node::Kind::exit:
      return "exit status " + std::to_string(node.number);
  }
  return {};
}

Failure lastErrorFailure(WindowsApi& api) {
  const std::uint32_t number = api.GetLastError();
  return Failure::systemError(number == 0 ? kInvalidArgumentNumber : number);
}

std::string systemErrorText(WindowsApi& api, std::uint32_t number) {
  if (number >= kFixedTextFirst && number <= kFixedTextLast) {
    return std::string(kFixedTexts[number - kFixedTextFirst]);
  }
  std::array<char16_t, kMessageBufferUnits> buffer{};
  for (const std::uint32_t language : kMessageLanguages) {
    api.SetLastError(0);
    std::size_t count =
        api.FormatMessageW(kMessageFlags, number, language, buffer.data(), kMessageBufferUnits);
    if (count == 0) continue;
    while (count > 0 && (buffer[count - 1] == u'\r' || buffer[count - 1] == u'\n')) --count;
    return fromWide(std::u16string_view(buffer.data(), count));
  }
  return std::string(kNoMessagePrefix) + std::to_string(number);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t position = 0; position < text.size();) {
    const DecodeStep step = decodeStep(text, position);
    const char32_t c = step.codePoint;
    if (c == kReplacementCharacter && step.width == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[position]), 2);
    } else if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (isPrintable(c)) {
      out += text.substr(position, step.width);
    } else if (c >= 0x07 && c <= 0x0D) {
      out += '\\';
      out += kLetterEscapes[c - 0x07];
    } else if (c < 0x20) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, c, 4);
    } else {
      out += "\\U";
      appendHex(out, c, 8);
    }
    position += step.width;
  }
  out += '"';
  return out;
}

}  // namespace launcher
