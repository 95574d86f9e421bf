"""Python forms of DataWeave values that plain Python types cannot hold."""

from collections.abc import Iterator, Mapping
from typing import Any, TypeVar, overload

_T = TypeVar("_T")


class DWObject:
    """An object whose keys keep their order and may repeat.

    A result is a DWObject only where a key repeats; every other object comes
    back as a dict. It is a list of (key, value) pairs and a read-only mapping
    at once:

    - as pairs: ``items()``, ``keys()`` and ``values()`` give lists with every
      pair in order, repeats included; ``len()`` counts pairs; iterating gives
      the keys, repeats included; ``add(key, value)`` appends a pair.
    - as a mapping: ``obj[key]`` and ``get(key)`` give the value of the
      key's first pair, ``getall(key)`` the values of all its pairs in order,
      and ``key in obj`` tests for a key. Subscripts are keys, never
      positions: keys are strings, so ``obj[0]`` raises KeyError like any
      other missing key; take the nth pair with ``items()[n]``.

    Two DWObjects are equal when their pairs are, in order. Deliberately not
    a dict: a dict would fold repeated keys, and json.dumps would write it
    itself instead of asking the conversion hook. It is registered as a
    ``collections.abc.Mapping``.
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

    def __getitem__(self, key: str) -> Any:
        for name, value in self._pairs:
            if name == key:
                return value
        raise KeyError(key)

    @overload
    def get(self, key: str) -> Any | None: ...
    @overload
    def get(self, key: str, default: _T) -> Any | _T: ...
    def get(self, key: str, default: Any = None) -> Any:
        for name, value in self._pairs:
            if name == key:
                return value
        return default

    def getall(self, key: str) -> list[Any]:
        return [value for name, value in self._pairs if name == key]

    def __contains__(self, key: object) -> bool:
        return any(name == key for name, _ in self._pairs)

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


Mapping.register(DWObject)
