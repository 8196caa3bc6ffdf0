"""The records, enumerations and command arguments of the wallet's addresses, sends, history, payment links, signing and inheritance
commands (merged into contract_schema.py)."""

from schema_kinds import Arg, Enum, Field, Record  # noqa: F401

ENUMS = ()

RECORDS = ()

ARGS = {}
