"""Python forms of DataWeave values that plain Python types cannot hold."""

from collections.abc import Iterator
from typing import Any


class DWObject:
    """An object whose keys keep their order and may repeat.

    Deliberately not a dict: a dict would fold repeated keys, and json.dumps
    would write it itself instead of asking the conversion hook.
    """

    __slots__ = ("_pairs",)

    def __init__(self) -> None:
        self._pairs: list[tuple[str, Any]] = []

    def add(self, key: str, value: Any) -> None:
        self._pairs.append((key, value))

    def items(self) -> list[tuple[str, Any]]:
        return list(self._pairs)

    def keys(self) -> list[str]:
        return [key for key, _ in self._pairs]

    def values(self) -> list[Any]:
        return [value for _, value in self._pairs]

    def __iter__(self) -> Iterator[str]:
        return iter(self.keys())

    def __len__(self) -> int:
        return len(self._pairs)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, DWObject):
            return NotImplemented
        return self._pairs == other._pairs

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        inner = ", ".join(f"{key!r}: {value!r}" for key, value in self._pairs)
        return f"DWObject({{{inner}}})"
