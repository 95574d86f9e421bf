"""Hooks the native engine calls while converting Python objects."""

import datetime
import decimal
import zoneinfo
from typing import Any

from .formats import DWObject


def _zoned_text(obj: "datetime.datetime | datetime.time") -> str:
    """The ISO text, UTC written "Z" as a script's own literals write it."""
    text = obj.isoformat()
    if obj.utcoffset() == datetime.timedelta(0) and text.endswith("+00:00"):
        text = text[: -len("+00:00")] + "Z"
    # A region zone travels by its name, as the engine's own values write it,
    # so arithmetic follows its rules and the result comes back in it.
    if isinstance(obj, datetime.datetime) and isinstance(obj.tzinfo, zoneinfo.ZoneInfo):
        if obj.tzinfo.key:
            text += f"[{obj.tzinfo.key}]"
    return text


def _key_text(key: Any) -> str:
    """A DWObject key as json.dumps writes a dict key."""
    if isinstance(key, str):
        return key
    if key is True:
        return "true"
    if key is False:
        return "false"
    if key is None:
        return "null"
    if isinstance(key, int):
        return int.__repr__(key)
    if isinstance(key, float):
        if key != key:
            return "NaN"
        if key in (float("inf"), float("-inf")):
            return "Infinity" if key > 0 else "-Infinity"
        return float.__repr__(key)
    raise TypeError(f"keys must be str, int, float, bool or None, not {type(key).__name__}")


def json_default(obj: Any) -> dict[str, Any]:
    """The `default` hook of json.dumps for values JSON cannot hold."""
    if isinstance(obj, (bytes, bytearray)):
        return {"__lorvex_binary": list(obj)}
    # datetime is a subclass of date, so it must be tested first.
    if isinstance(obj, datetime.datetime):
        return {"__lorvex_temporal": "datetime", "value": _zoned_text(obj)}
    if isinstance(obj, datetime.date):
        return {"__lorvex_temporal": "date", "value": obj.isoformat()}
    if isinstance(obj, datetime.time):
        return {"__lorvex_temporal": "time", "value": _zoned_text(obj)}
    if isinstance(obj, decimal.Decimal):
        # The exact Number the Decimal writes, not a float near it.
        if not obj.is_finite():
            raise ValueError(f"Decimal {obj} is not a DataWeave Number, which is finite")
        return {"__lorvex_number": str(obj)}
    if isinstance(obj, DWObject):
        return {"__lorvex_object_pairs": [{"key": _key_text(k), "value": v} for k, v in obj.items()]}
    raise TypeError(f"Object of type {type(obj).__name__} is not JSON serializable")
