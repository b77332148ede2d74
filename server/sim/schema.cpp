// Schema version 1 and the seed of a new book.  Texts are UTF-8; amounts
// are integers: cash in cents, units in hundredths, net asset values and
// security prices in ten-thousandths / thousandths as each column says.
#include "schema.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <string>

namespace verez::sim {
namespace {

// Creates and checks the SQLite file behind a book. Migrate first reads the application id, schema
// version and object count, then refuses a foreign or newer file, verifies a current one through
// CheckComplete, or takes the write lock and runs the pending entries of kSteps. A file that
// started at version 0 then gets its rows from Seed, which draws on kDemo, RandomSalt and
// HashPassword. The schema text therefore serves twice: as the migration itself and as the
// reference that CheckComplete builds in memory. Failures leave as exceptions, and one raised
// after the lock is taken rolls the whole migration back.
constexpr const char *kSchemaV1 = R"SQL(
CREATE TABLE companies(
  code TEXT PRIMARY KEY,          -- two characters (DJGSDM)
  short_name TEXT NOT NULL,       -- DJGSJC
  name TEXT NOT NULL);
CREATE TABLE funds(
  code TEXT PRIMARY KEY,          -- six digits (JJDM)
  name TEXT NOT NULL,             -- JJMC, four characters
  company TEXT NOT NULL REFERENCES companies(code),
  state TEXT NOT NULL,            -- ZTBZ: 0 open, 1 issuing, 2 purchases suspended,
                                  --       3 redemptions suspended, 4 closed
  nav INTEGER NOT NULL,           -- net asset value of one unit, ten-thousandths
  issue_price INTEGER NOT NULL,   -- ten-thousandths
  issue_units INTEGER NOT NULL,   -- hundredths
  min_individual INTEGER NOT NULL,   -- smallest purchase of a person, cents
  min_institution INTEGER NOT NULL,  -- of an institution, cents
  min_holding INTEGER NOT NULL,   -- fewest units that may stay, hundredths
  max_redeem INTEGER NOT NULL,    -- most units of one redemption, hundredths
  max_ratio_individual TEXT NOT NULL,
  max_ratio_institution TEXT NOT NULL,
  charge_mode TEXT NOT NULL);     -- SFFS
CREATE TABLE customers(
  account TEXT PRIMARY KEY,       -- funds account; its first character selects
                                  -- the request path of the fund operations
  name TEXT NOT NULL,
  id_number TEXT NOT NULL,
  state TEXT NOT NULL,            -- 0 normal, 1 frozen
  salt BLOB NOT NULL,
  password_hash BLOB NOT NULL,    -- PBKDF2-HMAC-SHA256(password, salt, iterations)
  iterations INTEGER NOT NULL,
  cash INTEGER NOT NULL CHECK (cash >= 0),   -- cents
  branch TEXT NOT NULL,
  bank_code TEXT NOT NULL,
  bank_account TEXT NOT NULL,
  bank_balance INTEGER NOT NULL CHECK (bank_balance >= 0));
CREATE TABLE ta_accounts(         -- the customer's account at each fund company
  account TEXT NOT NULL REFERENCES customers(account),
  company TEXT NOT NULL REFERENCES companies(code),
  ta_account TEXT NOT NULL,
  state TEXT NOT NULL,
  PRIMARY KEY (account, company));
CREATE TABLE trading_accounts(
  trading_account TEXT PRIMARY KEY,
  account TEXT NOT NULL REFERENCES customers(account),
  main INTEGER NOT NULL);
CREATE TABLE holdings(
  account TEXT NOT NULL REFERENCES customers(account),
  fund TEXT NOT NULL REFERENCES funds(code),
  units INTEGER NOT NULL CHECK (units >= 0),       -- hundredths, frozen ones included
  frozen INTEGER NOT NULL CHECK (frozen >= 0 AND frozen <= units),
  units_yesterday INTEGER NOT NULL,
  dividend_mode TEXT NOT NULL,    -- 0 cash, 1 reinvested
  reinvest_fund TEXT NOT NULL,    -- fund that reinvested dividends buy; empty: the same
  PRIMARY KEY (account, fund));
CREATE TABLE orders(
  serial INTEGER PRIMARY KEY AUTOINCREMENT,        -- LSH, the order serial number
  contract TEXT NOT NULL UNIQUE,  -- contract number
  account TEXT NOT NULL REFERENCES customers(account),
  fund TEXT NOT NULL REFERENCES funds(code),
  target_fund TEXT NOT NULL,      -- conversion: the fund converted into
  business TEXT NOT NULL,         -- JJRG JJSG YYRG YYSG JJSH YYSH JJZH FHFS
  amount INTEGER NOT NULL,        -- cents (purchases)
  units INTEGER NOT NULL,         -- hundredths (redemptions, conversions)
  state TEXT NOT NULL,            -- W awaiting funds, O open, K cancelling,
                                  -- C confirmed, X cancelled, F failed
  funded INTEGER NOT NULL,        -- cash taken for this order, cents
  order_date TEXT NOT NULL,
  order_time TEXT NOT NULL,
  mode INTEGER NOT NULL,
  options TEXT NOT NULL,          -- the option characters and texts as sent
  info TEXT NOT NULL);            -- why it failed or was cancelled
CREATE INDEX orders_by_account ON orders(account, serial);
CREATE INDEX orders_by_state ON orders(state);
CREATE TABLE trades(
  id INTEGER PRIMARY KEY,
  serial INTEGER NOT NULL REFERENCES orders(serial),
  account TEXT NOT NULL,
  fund TEXT NOT NULL,
  trade_date TEXT NOT NULL,
  units INTEGER NOT NULL,         -- hundredths
  amount INTEGER NOT NULL,        -- cents
  price INTEGER NOT NULL,         -- ten-thousandths
  errcode INTEGER NOT NULL);
CREATE INDEX trades_by_account ON trades(account, trade_date);
CREATE TABLE dividends(
  id INTEGER PRIMARY KEY,
  pay_date TEXT NOT NULL,
  account TEXT NOT NULL,
  fund TEXT NOT NULL,
  basis_units INTEGER NOT NULL,   -- hundredths
  per_unit INTEGER NOT NULL,      -- ten-thousandths per unit
  amount INTEGER NOT NULL,        -- cents
  reinvested_units INTEGER NOT NULL,
  mode TEXT NOT NULL,
  fee INTEGER NOT NULL);
CREATE TABLE cash_moves(           -- every movement of a funds account's cash
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL,
  move_date TEXT NOT NULL,
  move_time TEXT NOT NULL,
  amount INTEGER NOT NULL,        -- cents, negative when cash goes out
  balance INTEGER NOT NULL,
  kind TEXT NOT NULL,
  method TEXT NOT NULL);
CREATE INDEX cash_moves_by_account ON cash_moves(account, id);

-- Securities accounts and bank transfers (the host's request types).
CREATE TABLE exchanges(code TEXT PRIMARY KEY, short_name TEXT, mark TEXT, currency TEXT,
  holder_len INTEGER, inner_holder_len INTEGER, code_len INTEGER, inner_code_len INTEGER);
CREATE TABLE currencies(code TEXT PRIMARY KEY, mark TEXT, name TEXT);
CREATE TABLE banks(code TEXT PRIMARY KEY, currency TEXT, name TEXT, direction TEXT,
  password_len INTEGER, in_funds_pw INTEGER, in_bank_pw INTEGER,
  out_funds_pw INTEGER, out_bank_pw INTEGER, change_pw INTEGER, change_funds_pw INTEGER,
  change_bank_pw INTEGER, balance INTEGER, balance_funds_pw INTEGER, balance_bank_pw INTEGER,
  jw INTEGER, timeout INTEGER);
CREATE TABLE securities(exchange TEXT, code TEXT, name TEXT, inner_code TEXT, pinyin TEXT,
  last_close INTEGER, open INTEGER, high INTEGER, low INTEGER, price INTEGER,  -- thousandths
  volume INTEGER, turnover INTEGER,                                       -- units, cents
  PRIMARY KEY (exchange, code));
CREATE TABLE shareholders(holder TEXT PRIMARY KEY, account TEXT NOT NULL REFERENCES customers(account),
  exchange TEXT NOT NULL, name TEXT NOT NULL);
CREATE TABLE positions(holder TEXT NOT NULL, exchange TEXT NOT NULL, security TEXT NOT NULL,
  quantity INTEGER NOT NULL, available INTEGER NOT NULL, buy_frozen INTEGER NOT NULL,
  sell_frozen INTEGER NOT NULL, cost INTEGER NOT NULL,                   -- cost in cents
  PRIMARY KEY (holder, security));
CREATE TABLE sec_orders(contract INTEGER PRIMARY KEY, order_date TEXT, order_time TEXT,
  holder TEXT, exchange TEXT, security TEXT, side TEXT, price INTEGER, quantity INTEGER,
  filled INTEGER, fill_price INTEGER, cancelled INTEGER);
CREATE TABLE sec_trades(id INTEGER PRIMARY KEY, contract INTEGER, trade_date TEXT, trade_time TEXT,
  holder TEXT, exchange TEXT, security TEXT, side TEXT, price INTEGER, quantity INTEGER,
  amount INTEGER, fee INTEGER, stamp_tax INTEGER, transfer_fee INTEGER, cash_after INTEGER,
  units_after INTEGER, summary_code INTEGER, summary TEXT);
CREATE TABLE allotments(holder TEXT, exchange TEXT, security TEXT, allot_date TEXT,
  contract INTEGER, quantity INTEGER, first_number TEXT, note TEXT);
CREATE TABLE transfers(contract INTEGER PRIMARY KEY, account TEXT NOT NULL, bank TEXT NOT NULL,
  kind TEXT NOT NULL,             -- 1 bank to funds, 2 funds to bank, 3 balance, 4 password
  amount INTEGER NOT NULL, outcome TEXT NOT NULL, note TEXT NOT NULL,
  bank_balance INTEGER NOT NULL, polls_left INTEGER NOT NULL,
  made_date TEXT NOT NULL, made_time TEXT NOT NULL);
CREATE TABLE branches(code TEXT PRIMARY KEY, name TEXT, account_prefix TEXT, group_code TEXT);
CREATE TABLE counters(code TEXT PRIMARY KEY, branch TEXT, name TEXT, address TEXT, phone TEXT,
  teller TEXT, teller_name TEXT, tellers INTEGER, state TEXT, city TEXT);
)SQL";

// Versions must rise through the array, because Migrate takes the last entry's version as the
// latest and skips each entry whose version is not above the book's. With a second step added, a
// book at 1 would skip step 1 (1 <= 1) and run step 2. The SQL runs inside Migrate's transaction,
// so it must hold no BEGIN or COMMIT of its own. It also runs on an empty in-memory database in
// CheckComplete, so it must work when the tables have no rows.
struct Step {
  int version;
  const char *sql;
};
// The migrations, in order.  A new schema change is a new step at the end;
// a step once released is never edited.
constexpr Step kSteps[] = {
    {1, kSchemaV1},
};

// The order of the entries matters: Seed numbers them from 1 and derives the id number, fund
// company accounts and trading accounts from that position, so inserting an entry in the middle
// renumbers the ones after it. The fixed rows at the end of Seed name several of these accounts
// literally, so removing or renaming one here means changing those rows too. The passwords stand
// here in plain text, but only their hashes reach the book.
const std::vector<DemoCustomer> kDemo = {
    // account        password  name       kind                                  cash (cents)   bank account        state
    {"000100000001", "111111", "王小明", "counter account: order, funds request, order check", 100000000, "6222000000000000011", "0"},
    {"000100000002", "222222", "李华", "counter account with holdings to redeem and convert", 50000000, "6222000000000000029", "0"},
    {"000100000003", "333333", "赵敏", "counter account with little cash (100.00)", 10000, "6222000000000000037", "0"},
    {"100100000001", "111111", "陈静", "direct account: the order request settles cash at once", 100000000, "6222000000000000045", "0"},
    {"100100000002", "222222", "刘洋", "direct account with holdings", 20000000, "6222000000000000052", "0"},
    {"200100000001", "123456", "孙丽", "account of a third kind: orders as a counter account; the funds query and password check refuse it", 5000000, "6222000000000000060", "0"},
    {"000100000009", "999999", "周强", "frozen account: every order is refused", 1000000, "6222000000000000078", "1"},
};

// Gives sixteen fresh random bytes per call, so two customers with the same password, such as the
// first and fourth demo entries, still get different hashes.
std::string RandomSalt() {
  unsigned char salt[16];
  // RAND_bytes reports success only with 1. Throwing on anything else keeps an unfilled buffer
  // from being used as a salt, and inside Migrate it also undoes the half-made book.
  if (RAND_bytes(salt, sizeof salt) != 1) throw StoreError("no random source for a salt");
  // The length is passed explicitly because a salt may contain zero bytes, at which a plain C
  // string conversion would stop.
  return std::string(reinterpret_cast<char *>(salt), sizeof salt);
}

// Runs inside the transaction Migrate has opened and does not commit, so a failure at any insert
// leaves no partly filled book. It runs after all the steps, hence against the latest schema: many
// inserts below list no columns, and a later step that adds a column to one of those tables would
// make them fail until their values are extended.
void Seed(Db &db) {
  // Companies go in before funds because each fund refers to its company. As an example of the
  // units, 110001 has a net asset value of 12345, which is 1.2345, a personal minimum of 100000
  // cents, which is 1,000.00, and a smallest remaining holding of 10000 hundredths, which is 100
  // units. The states are spread on purpose of coverage: 110005 is being issued, 110004 has
  // purchases suspended, 210003 has redemptions suspended and 310003 is closed.
  db.Exec(R"SQL(
INSERT INTO companies VALUES
  ('01','华信基金','华信基金管理有限公司'),
  ('02','长江基金','长江基金管理有限公司'),
  ('03','中正基金','中正基金管理有限公司'),
  ('04','瑞丰基金','瑞丰基金管理有限公司');
-- code, name, company, state, nav, issue price, issue units, min person, min institution,
-- min holding, max redemption, max ratios, charge mode
INSERT INTO funds VALUES
  ('110001','华信成长','01','0',12345,10000,500000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('110002','华信稳健','01','0',10520,10000,300000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('110003','华信货币','01','0',10000,10000,900000000000,100,10000000,100,900000000,'1.00','1.00','前端'),
  ('110004','华信红利','01','2',23100,10000,200000000000,100000,10000000,10000,100000000,'0.10','0.50','后端'),
  ('110005','华信新兴','01','1',10000,10000,100000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('210001','长江价值','02','0',18765,10000,400000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('210002','长江债券','02','0',11034,10000,300000000000,100000,10000000,10000,100000000,'0.20','0.50','后端'),
  ('210003','长江精选','02','3',9870,10000,200000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('210004','长江优选','02','0',14500,10000,250000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('210005','长江创新','02','1',10000,10000,100000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('310001','中正指数','03','0',8765,10000,600000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('310002','中正蓝筹','03','0',13210,10000,300000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('310003','中正回报','03','4',10450,10000,200000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('310004','中正平衡','03','0',12000,10000,300000000000,100000,10000000,10000,100000000,'0.10','0.50','后端'),
  ('310005','中正科技','03','0',20150,10000,200000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('410001','瑞丰增利','04','0',10890,10000,300000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('410002','瑞丰纯债','04','0',10230,10000,300000000000,100000,10000000,10000,100000000,'0.20','0.50','前端'),
  ('410003','瑞丰消费','04','0',16600,10000,200000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('410004','瑞丰医药','04','0',19900,10000,200000000000,100000,10000000,10000,100000000,'0.10','0.50','前端'),
  ('410005','瑞丰量化','04','1',10000,10000,100000000000,100000,10000000,10000,100000000,'0.10','0.50','前端');
)SQL");

  // Raised before its first use, so the first customer is number 1. The generated account numbers
  // below stay unique only because no two customers share a value of n.
  int n = 0;
  for (const DemoCustomer &c : kDemo) {
    ++n;
    // The same salt must go both into the hash and into the customer's row, since the hash cannot
    // be computed again without it; hence one local value rather than two calls.
    const std::string salt = RandomSalt();
    char id_number[32];
    // Sixteen fixed digits and a two-digit counter give 18 characters, ending in 01 for the first
    // customer. From the hundredth customer on the text would grow to 19.
    std::snprintf(id_number, sizeof id_number, "1101011990010100%02d", n);
    // The values follow the column order of the customers table, with branch and bank code fixed
    // in the text between ?8 and ?9. Salt and hash are bound as blobs because they are raw bytes
    // rather than UTF-8. The iteration count is stored beside them, so a row keeps the count its
    // hash was made with even if the constant changes later.
    db.Prepare(
          "INSERT INTO customers VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '0001', '01', ?9, ?10)")
        .Bind(1, c.account)
        .Bind(2, c.name)
        .Bind(3, id_number)
        .Bind(4, c.state)
        .BindBlob(5, salt)
        .BindBlob(6, HashPassword(c.password, salt, kPasswordIterations))
        .Bind(7, kPasswordIterations)
        .Bind(8, static_cast<std::int64_t>(c.cash))
        .Bind(9, c.bank_account)
        .Bind(10, static_cast<std::int64_t>(5000000000LL))  // 50,000,000.00 in the bank
        .Run();
    // One account at every fund company and two trading accounts, the
    // first of them the main one.
    for (const char *company : {"01", "02", "03", "04"}) {
      char ta[16];
      // Company code plus the customer number padded to ten digits: customer 1 at company 02 gets
      // 020000000001, twelve characters, which fits the buffer with its terminator.
      std::snprintf(ta, sizeof ta, "%s%010d", company, n);
      db.Prepare("INSERT INTO ta_accounts VALUES (?1, ?2, ?3, '0')")
          .Bind(1, c.account).Bind(2, company).Bind(3, ta).Run();
    }
    for (int t = 1; t <= 2; ++t) {
      char jyzh[16];
      // Customer number in eight digits, then the account's own number in two: the second account
      // of customer 1 is JY0000000102. This is the table's primary key, so both parts are needed
      // to keep it unique.
      std::snprintf(jyzh, sizeof jyzh, "JY%08d%02d", n, t);
      db.Prepare("INSERT INTO trading_accounts VALUES (?1, ?2, ?3)")
          .Bind(1, jyzh).Bind(2, c.account).Bind(3, t == 1 ? 1 : 0).Run();
    }
    // Parameter 2 is used for both amount and balance: this is the opening deposit, so the balance
    // after it equals the amount and also the cash in the customer's row.
    db.Prepare(
          "INSERT INTO cash_moves(account, move_date, move_time, amount, balance, kind, method) "
          "VALUES (?1, '20261102', '093000', ?2, ?2, '存入', '银行转入')")
        .Bind(1, c.account).Bind(2, static_cast<std::int64_t>(c.cash)).Run();
  }

  // The figures agree with each other and should be changed together. Order 2 buys 500000
  // hundredths at 1.8765 for 938250 cents. Its dividend of 300 ten-thousandths per unit pays 15000
  // cents, which buys 7993 hundredths, rounded down, so the holding is 507993. The third dividend
  // is reinvested in another fund, so its 11730 units appear under 410002 while 410001 stays at
  // 600000. Trades are copied from the orders, so the orders must be inserted first. In
  // sec_trades, cash_after runs on from row to row: 100000000 - 1250000 - 3750 - 100 = 98746150.
  db.Exec(R"SQL(
-- Holdings, and the confirmed orders and trades they came from.
INSERT INTO holdings VALUES
  ('000100000001','110001',1000000,0,1000000,'0',''),
  ('000100000001','210001',507993,0,507993,'1',''),
  ('000100000001','110003',2000000,0,2000000,'0',''),
  ('000100000002','310002',800000,0,800000,'0',''),
  ('000100000002','310001',400000,0,400000,'0',''),
  ('000100000002','210003',300000,0,300000,'0',''),
  ('100100000001','110002',300000,0,300000,'0',''),
  ('100100000001','410001',600000,0,600000,'1','410002'),
  ('100100000001','410002',11730,0,11730,'0',''),
  ('100100000002','210002',100000,0,100000,'0',''),
  ('100100000002','210004',200000,0,200000,'0','');
INSERT INTO orders(serial, contract, account, fund, target_fund, business, amount, units, state,
                   funded, order_date, order_time, mode, options, info) VALUES
  (1,'000000000001','000100000001','110001','','JJSG',1234500,1000000,'C',1234500,'20261103','100000',0,'',''),
  (2,'000000000002','000100000001','210001','','JJSG',938250,500000,'C',938250,'20261103','100500',0,'',''),
  (3,'000000000003','000100000001','110003','','JJSG',2000000,2000000,'C',2000000,'20261104','140000',0,'',''),
  (4,'000000000004','000100000002','310002','','JJSG',1056800,800000,'C',1056800,'20261105','101500',0,'',''),
  (5,'000000000005','000100000002','310001','','JJSG',350600,400000,'C',350600,'20261105','102000',0,'',''),
  (6,'000000000006','000100000002','210003','','JJSG',296100,300000,'C',296100,'20261105','103000',0,'',''),
  (7,'000000000007','100100000001','110002','','JJSG',315600,300000,'C',315600,'20261106','110000',0,'',''),
  (8,'000000000008','100100000001','410001','','JJSG',653400,600000,'C',653400,'20261106','111000',0,'',''),
  (9,'000000000009','100100000002','210002','','JJSG',110340,100000,'C',110340,'20261107','090000',0,'',''),
  (10,'000000000010','100100000002','210004','','JJSG',290000,200000,'C',290000,'20261107','091000',0,'','');
INSERT INTO trades(serial, account, fund, trade_date, units, amount, price, errcode)
  SELECT serial, account, fund, order_date, units, amount,
         (SELECT nav FROM funds WHERE code = orders.fund), 0 FROM orders;
INSERT INTO dividends(pay_date, account, fund, basis_units, per_unit, amount, reinvested_units, mode, fee) VALUES
  ('20261115','000100000001','110001',1000000,500,50000,0,'0',0),
  ('20261120','000100000001','210001',500000,300,15000,7993,'1',0),
  ('20261125','100100000001','410001',600000,200,12000,11730,'1',0);

INSERT INTO exchanges VALUES ('1','上海','SH','0',10,10,6,6), ('2','深圳','SZ','0',10,10,6,6);
INSERT INTO currencies VALUES ('0','RMB','人民币'), ('1','USD','美元'), ('2','HKD','港币');
INSERT INTO banks VALUES
  ('01','0','工商银行','0',6,0,1,1,0,1,0,1,1,0,1,5,60),
  ('02','0','建设银行','0',6,0,1,1,0,1,1,1,1,1,1,12,60),
  ('03','0','农业银行','1',6,1,1,1,1,0,0,0,0,0,0,100,90);
INSERT INTO securities VALUES
  ('1','600101','东方机械','600101','DFJX',12340,12400,12800,12200,12560,1234500,1550000000),
  ('1','600102','北辰能源','600102','BCNY',8450,8400,8600,8300,8520,2345600,1998000000),
  ('1','510101','华信指数','510101','HXZS',2345,2350,2370,2330,2360,5000000,1180000000),
  ('2','000101','南海港口','000101','NHGK',5670,5680,5750,5600,5710,3456700,1973000000),
  ('2','000102','西岭药业','000102','XLYY',23450,23500,24000,23100,23880,876500,2093000000);
INSERT INTO shareholders VALUES
  ('A100000001','000100000001','1','王小明'), ('0100000001','000100000001','2','王小明'),
  ('A100000002','000100000002','1','李华'),
  ('A100000004','100100000001','1','陈静'), ('0100000004','100100000001','2','陈静');
INSERT INTO positions VALUES
  ('A100000001','1','600101',1000,1000,0,0,1250000),
  ('A100000001','1','510101',5000,5000,0,0,1150000),
  ('0100000001','2','000101',500,500,0,0,280000),
  ('A100000002','1','600102',2000,2000,0,0,1680000),
  ('A100000004','1','600101',300,300,0,0,372000),
  ('0100000004','2','000102',200,200,0,0,470000);
INSERT INTO sec_orders VALUES
  (100001,'20261110','093512','A100000001','1','600101','B',12500,1000,1000,12500,0),
  (100002,'20261110','094001','A100000001','1','510101','B',2300,5000,5000,2300,0),
  (100003,'20261111','101500','0100000001','2','000101','B',5600,500,500,5600,0),
  (100004,'20261112','103000','A100000001','1','600102','B',8000,1000,0,0,0);
INSERT INTO sec_trades VALUES
  (1,100001,'20261110','093513','A100000001','1','600101','B',12500,1000,1250000,3750,0,100,98746150,1000,4001,'证券买入'),
  (2,100002,'20261110','094002','A100000001','1','510101','B',2300,5000,1150000,3450,0,500,97592200,5000,4001,'证券买入'),
  (3,100003,'20261111','101501','0100000001','2','000101','B',5600,500,280000,840,0,0,97311360,500,4001,'证券买入');
INSERT INTO allotments VALUES ('A100000001','1','780101','20261113',100005,1000,'10000001','新股配号');
INSERT INTO branches VALUES ('0001','华信营业部','0001','01'), ('0002','长江营业部','0002','02');
INSERT INTO counters VALUES
  ('01','0001','一号柜台','中山路一号','01088880001','T00001','张柜员',3,'0','BJ'),
  ('02','0001','二号柜台','中山路一号','01088880002','T00002','吴柜员',2,'0','BJ');
)SQL");
}

// The tables and columns that the migrations up to the latest version
// make, each missing one from the book named: a file with a book's
// application id and version but not all of its schema (a table dropped
// or a column removed by hand) would otherwise be served and fail every
// request that needs the missing part.
void CheckComplete(Db &db) {
  // The reference is made by running the real steps on a private in-memory database, so there is
  // no separate list of tables to keep in line with the schema. Only names are compared: column
  // types, constraints and indexes are not looked at, and extra tables or columns in the book are
  // accepted.
  std::string error;
  std::unique_ptr<Db> expected = Db::Open(":memory:", &error);
  if (!expected) throw StoreError(error);
  for (const Step &step : kSteps) expected->Exec(step.sql);
  // The name filter leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT
  // on orders brings along. Rowid order is the order of creation, so when several tables are
  // missing the error names the one the schema creates first.
  Stmt &tables = expected->Prepare(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY rowid");
  while (tables.Step()) {
    const std::string table = tables.Text(0);
    Stmt &found = db.Prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    found.Bind(1, table);
    const bool present = found.Step() && found.Int(0) > 0;
    // The count has been read but the statement has not been stepped to its end. Resetting it
    // closes the read on the book, which matters because Migrate next changes the journal mode,
    // and does so before the throw as well.
    found.Reset();
    if (!present) throw StoreError("the book lacks its table " + table + ": it is not a whole verez-sim book");
    Stmt &columns = expected->Prepare("SELECT name FROM pragma_table_info(?1)");
    columns.Bind(1, table);
    while (columns.Step()) {
      const std::string column = columns.Text(0);
      Stmt &has = db.Prepare("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2");
      has.Bind(1, table).Bind(2, column);
      const bool there = has.Step() && has.Int(0) > 0;
      has.Reset();
      if (!there)
        throw StoreError("the book's table " + table + " lacks its column " + column +
                         ": it is not a whole verez-sim book");
    }
  }
}

}  // namespace

const std::vector<DemoCustomer> &DemoCustomers() { return kDemo; }

// Deterministic: the same password, salt and iteration count give the same 32 bytes, so a password
// can be checked by hashing it again with the values stored in the customer's row. The result is
// raw bytes, not hexadecimal text, and may contain zeros.
std::string HashPassword(const std::string &password, const std::string &salt, int iterations) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char *>(salt.data()),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out, out);
  return std::string(reinterpret_cast<char *>(out), sizeof out);
}

// Works in two passes. The first, without the write lock, refuses unsuitable files before anything
// is written and lets an up-to-date book return early. The second repeats the check under the
// lock, because another opener may have migrated the file in between.
void Migrate(Db &db) {
  const int latest = kSteps[std::size(kSteps) - 1].version;
  // Reading the header also tells a file that is no database at all.  The
  // three values are read in one statement, so from one state of the file:
  // read one by one, another opener's migration could commit between them,
  // and a new book would look like another program's (no id, but tables).
  auto check = [&] {
    // The count covers every schema entry, indexes and views as well as tables, so a foreign file
    // with any object at all is noticed.
    Stmt &s = db.Prepare(
        "SELECT (SELECT application_id FROM pragma_application_id),"
        " (SELECT user_version FROM pragma_user_version),"
        " (SELECT count(*) FROM sqlite_schema)");
    if (!s.Step()) throw StoreError("the book's header cannot be read");
    const int application = static_cast<int>(s.Int(0));
    const int version = static_cast<int>(s.Int(1));
    const int tables = static_cast<int>(s.Int(2));
    // Ends the read before any of the throws or the return below; a statement left open would keep
    // a read transaction going into the journal mode change or the BEGIN that follows.
    s.Reset();
    // An empty file reads as id 0, version 0 and no objects, and passes as a new book. With a
    // foreign id, either one object or a version other than 0 is enough to refuse it.
    if (application != kApplicationId && (tables > 0 || version != 0))
      throw StoreError("the file is a database of another program, not a verez-sim book");
    if (version > latest)
      throw StoreError("the book has schema version " + std::to_string(version) +
                       ", newer than this simulator knows (" + std::to_string(latest) + ")");
    return version;
  };
  const int found = check();
  // Comes before the journal mode is set, so a book with missing parts is refused unchanged too. A
  // book below the latest version is not compared, since it rightly lacks what later steps add.
  if (found == latest) CheckComplete(db);
  // WAL mode is kept in the file itself, so it is set only on a file known
  // to be a book or new: a database of another program is refused as it is.
  // Connections that switch a new file at once find it locked by each other.
  db.ExecWhenFree("PRAGMA journal_mode = WAL");
  // Opening a current book ends here, without competing for the write lock.
  if (found == latest) return;

  // Several store threads may open a new book at once: the first to take
  // the write lock migrates, the others find it done.
  db.Exec("BEGIN IMMEDIATE");
  // BEGIN stays outside the try: if it fails there is no transaction to roll back.
  try {
    const int version = check();
    for (const Step &step : kSteps) {
      if (step.version <= version) continue;
      db.Exec(step.sql);
    }
    // Tests the version read before the steps ran, so only a book that began empty is seeded;
    // upgrading an existing book keeps its rows as they are.
    if (version == 0) Seed(db);
    db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    db.Exec(("PRAGMA user_version = " + std::to_string(latest)).c_str());
    db.Exec("COMMIT");
  } catch (...) {
    // Calls SQLite directly and ignores the result: some errors have already ended the
    // transaction, and a failing ROLLBACK must not replace the exception being passed on.
    sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace verez::sim
