"""VEREZ from Python: trade open-end fund units through a trading server.

    import verez
    with verez.connect([("127.0.0.1", 7708)]) as conn:
        for fund in conn.funds():
            print(fund.code, fund.name, fund.nav)

A thin ctypes mirror of the C header (verez._mirror, generated from
include/verez/verez.h) under a small layer: connect() returns a Connection
with a method for every fund operation and query, rows as dataclasses with
str texts and Decimal amounts, request() for any request type, the money
conversions with Decimal, and VerezError subclasses for every failure.
verez.TimeoutError (a subclass of the built-in one) is left out of
``from verez import *``, so that it does not hide the built-in name.
"""
from . import _mirror as mirror
from ._native import Library, load_library
from .connection import Connection, Counter, Teller, connect
from .errors import (BadArgumentError, BusyError, ConnectError, ConnectionLostError,
                     Interrupted, InterfaceError, OrderIncompleteError, ProtocolError, RefusedError,
                     TimeoutError, VerezError)
from .money import from_money, from_small_money, money, small_money
from .rows import (Cash, Dividend, Fund, FundBusiness, Holding, Order, Receipt, RegistrarAccount,
                   Trade, TradingAccount)

__version__ = "0.1.0"

__all__ = [
    "connect", "Connection", "Teller", "Counter", "Library", "load_library", "mirror",
    "money", "from_money", "small_money", "from_small_money",
    "Fund", "FundBusiness", "Holding", "Order", "Trade", "RegistrarAccount", "TradingAccount",
    "Dividend", "Cash", "Receipt",
    "VerezError", "InterfaceError", "BadArgumentError", "ConnectError", "ConnectionLostError",
    "RefusedError", "ProtocolError", "BusyError", "OrderIncompleteError", "Interrupted",
]
