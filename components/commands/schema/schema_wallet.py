"""The records, enumerations and command arguments of the wallet's recovery words, safety, family backups, status and notices
commands (merged into contract_schema.py)."""

from schema_kinds import Arg, Enum, Field, Record  # noqa: F401

ENUMS = ()

RECORDS = ()

ARGS = {}
