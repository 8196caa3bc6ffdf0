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
    # A pending record with a hand-written sample golden (pending/<Name>.json)
    # that the page is tested against until the record is bound.
    sample: bool = False


@dataclass(frozen=True)
class Arg:
    key: str
    kind: str
    required: bool = True
    secret: bool = False


@dataclass(frozen=True)
class Command:
    """A command as the generator reads it; declared by `Cmd`."""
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
    """A generated body (generate.py writes it into
    components/commands/generated_bodies.cpp): it asks the frame for
    `service`, reads the arguments in the command's order, calls the
    service's operation `op` (default: the command's name) in the command's
    run mode and writes the reply with `writer`:
      "of"       reply_of: the result's value as its own JSON, or its sentence
      "written"  reply_written: the value (or the result's) by the records'
                 generated writers
      "value"    reply_value: a plain value, never a sentence
      "null"     the operation returns nothing; the reply is null
    The service is an app-core handle (session, addresses, activity, sends,
    inheritance, staking, mining, status, chain_sync, updates, prices,
    settings, market, swaps, coins, coin_payments, venpay, monero, solana, chat,
    channels), "core"
    for what the app core keeps itself, or None for a static operation named
    in full by `op`."""
    service: Optional[str]
    writer: str
    op: Optional[str] = None
    call: Optional[tuple] = None  # argument keys in the operation's order, when not the reading order


@dataclass(frozen=True)
class Special:
    """A hand-written body, in bodies_*.cpp under the command's name in
    namespace solvenby::commands::bodies. It names the service it asks the
    frame for (None: none) and the lent objects it may take (approver,
    folders, firewall, updater, restart, choose_place); the frame refuses
    any other."""
    service: Optional[str]
    lent: tuple = ()


class _Later:
    """The body of a command whose arguments are declared ahead of it."""

    def __repr__(self):
        return "LATER"


LATER = _Later()


def Cmd(name, mode, group, args=None, reply="unknown", body=None, page_calls=True):
    """One command of the page's command channel, with all there is to it:
    its run mode (inline, timed, blocking, direct), its group, its arguments
    in reading order, the kind of its reply, and the body that answers it
    (a Plain or Special one).

    `args=None` marks a command whose arguments are not declared yet; its
    client method then takes a free argument object, and it is not built
    unless it names a body that reads them itself. A command with declared
    arguments needs its body, or `LATER`: its arguments are declared before
    its body is built, so the page gets its typed method and the golden
    argument file pins the object it sends, while it still answers "not
    built" and its argument errors join the generated cases once the body
    reads them. `page_calls=False`: served, but the page's client has no
    method for it."""
    assert mode in ("inline", "timed", "blocking", "direct"), "a run mode of no kind: " + name
    assert body is None or body is LATER or isinstance(body, (Plain, Special)), "a body of no kind: " + name
    later = body is LATER
    assert not (later and args is None), "a body is awaited for undeclared arguments: " + name
    assert later or args is None or body is not None, "a built command needs its body: " + name
    return Command(name, mode, group, args, reply, page_calls, not later, None if later else body)
