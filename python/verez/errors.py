"""Exceptions of the binding.

Every failure is a VerezError.  ``code`` is the library's result code (a
negative VQ_ERR_ value, None when the binding refused a call itself);
``error_code`` is the code of the error record that the connection holds
for a refused request (the server's own code, or one of the library's
VQ_ANSWER_ERR_ codes); ``message`` is the message of that record or of the
binding, as text.
"""
import builtins

# Control characters (C0, DEL, C1) as they are shown in an error's text:
# \xNN, and \u00NN for C1.
_SHOWN = {c: "\\x%02X" % c for c in [*range(0x20), 0x7F]}
_SHOWN.update({c: "\\u%04X" % c for c in range(0x80, 0xA0)})


def _shown(text):
    """A message as str() shows it, which is what a traceback writes to
    the terminal: a server's text cannot move the cursor, clear the screen
    or retitle the window through it.  ``message`` keeps the text as it
    came."""
    return str(text).translate(_SHOWN)


class VerezError(Exception):
    """Base class of every error the binding raises."""

    def __init__(self, message, code=None, error_code=None):
        super().__init__(message)
        self.message = message
        self.code = code
        self.error_code = error_code

    def __str__(self):
        parts = []
        if self.error_code is not None:
            parts.append(str(self.error_code))
        if self.code is not None:
            parts.append("result %d" % self.code)
        suffix = " (%s)" % ", ".join(parts) if parts else ""
        return _shown(self.message) + suffix


class InterfaceError(VerezError):
    """The binding is misused: the library cannot be loaded, or the
    connection is closed."""


class BadArgumentError(VerezError, ValueError):
    """An argument was refused before anything was sent: by the binding (a
    text GBK cannot hold, a text longer than its slot, a bad amount) or by
    the library itself (error record 99999)."""


class ConnectError(VerezError):
    """No connection could be made: no server entry answered, no valid base
    key is set, or the library cannot create another connection."""


class ConnectionLostError(VerezError):
    """The connection was lost during a request, or reconnecting failed.
    The next call on the connection connects again.  An order whose
    connection was lost during it may have been carried out (the message
    says so)."""


class TimeoutError(VerezError, builtins.TimeoutError):
    """The server did not answer within the answer timeout.  An order that
    timed out may have been carried out (the message says so)."""


class RefusedError(VerezError):
    """The server refused the request; ``error_code`` and ``message`` are
    the server's."""


class ProtocolError(VerezError):
    """The answer did not fit the protocol (error record 99995), or a value
    of it could not be read."""


class BusyError(VerezError):
    """Another thread is using the connection.  A connection serves one
    thread at a time; give each thread a connection of its own."""


class OrderIncompleteError(VerezError):
    """The order or cancellation request went through, but a follow-up step
    (its funds request or its order check) failed: a purchase stands, with
    its cash taken (the funds step was answered), without it (the funds
    step was refused) or not known to have it (the funds step got no
    whole answer); a cancellation whose refund was refused did not
    happen, and one whose refund got no answer or whose order check failed
    may have happened or not (the message says which).  ``receipt`` holds
    the order's serial number (``done`` false)."""

    def __init__(self, message, code=None, error_code=None, receipt=None):
        super().__init__(message, code, error_code)
        self.receipt = receipt


class Interrupted(KeyboardInterrupt):
    """Ctrl-C (SIGINT) came while an order, a cancellation, a change of the
    dividend mode or of the main account, or a request() was inside the
    library.  Python raises KeyboardInterrupt only once the
    library call has returned, so the call was finished: ``receipt`` is what
    an order came to (its serial number, and ``done``), or None when the
    order may or may not have been carried out; ``message`` says which.
    For request(), ``rows`` holds the answer records it returned, or is
    None when the request failed (the message says how, and the error is
    the ``__cause__``).  It is a KeyboardInterrupt, so that ``except
    Exception`` does not swallow Ctrl-C."""

    def __init__(self, message, receipt=None, rows=None):
        super().__init__(message)
        self.message = message
        self.receipt = receipt
        self.rows = rows

    def __str__(self):
        # The message may quote a server's answer or refusal.
        return _shown(self.message)
