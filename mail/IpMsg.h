#pragma once
// IpMsg: the mail message model.
//   Addresses.h   one mailbox (display name and address) read from its text; address lists
//   Encoders.h    content transfer encodings and the base64 of a credential
//   Headers.h     header items, the known-header table and header-line helpers
//   HeaderWords.h encoded words and folding for header text that is not plain ASCII
//   Parameters.h  content-type and disposition parameters: quoting, extended values
//   LetterText.h  the text of a letter as one block of bytes
//   MimeEntity.h  one MIME entity: content headers, body, parts; boundaries; wire form
//   Message.h     the message: header fields, composing the wire text, attaching files,
//                 reading a message back

#include "mail/Addresses.h"
#include "mail/Encoders.h"
#include "mail/HeaderWords.h"
#include "mail/Headers.h"
#include "mail/LetterText.h"
#include "mail/Message.h"
#include "mail/MimeEntity.h"
#include "mail/Parameters.h"
