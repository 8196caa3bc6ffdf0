"""The shapes the contract schema is written in."""

from dataclasses import dataclass, field as dc_field
from typing import Optional


@dataclass(frozen=True)
class Enum:
    name: str
    texts: tuple
    # The app core's enumeration whose names the generated code declares
    # (its enumerators 0, 1, 2 ... in the texts' order); None: none, or it
    # declares them itself.
    cpp: Optional[str] = None


@dataclass(frozen=True)
class Field:
    key: str
    kind: str
    default: Optional[str] = None  # None: required; else the default as JSON text
    member: Optional[str] = None  # the C++ member, when not the key


@dataclass(frozen=True)
class Record:
    name: str
    cpp: Optional[str]  # the app core's type; None: pending (not built yet)
    fields: tuple
    header: Optional[str] = None  # the header of `cpp`, when the bindings must include it
    writer: bool = False  # the reply writer is generated (the type has no serialize of its own)
    hidden: tuple = ()  # members of `cpp` that the contract never carries


@dataclass(frozen=True)
class Arg:
    key: str
    kind: str
    required: bool = True
    secret: bool = False


@dataclass(frozen=True)
class Command:
    name: str
    mode: str  # inline, timed, blocking, direct
    group: str
    args: Optional[tuple] = None
    reply: str = "unknown"
    page_calls: bool = True  # the page's client has a method for it
    # A body answers it; False: its arguments are declared ahead of its body,
    # which still answers "not built", so its argument errors are not pinned.
    has_body: bool = True
    body: Optional[object] = None  # its Plain or Special body; None: not built


@dataclass(frozen=True)
class Plain:
    """A generated body: `service`'s operation `op` (default: the command's
    name), its reply written by `writer` (of, written, value, null)."""
    service: Optional[str]
    writer: str
    op: Optional[str] = None
    call: Optional[tuple] = None  # argument keys in the operation's order, when not the reading order


@dataclass(frozen=True)
class Special:
    """A hand-written body: the service it asks for and the lent objects it
    may take."""
    service: Optional[str]
    lent: tuple = ()
