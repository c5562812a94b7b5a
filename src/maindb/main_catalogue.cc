// The main database's upgrade steps, 93 to 144.  Each line is one entry:
// its step, the wording that reports its refusal, and the statement sent
// byte for byte (GBK; see common/gbk.h), or the operation it calls.  The
// client reads the schema and layout rows by these exact texts, so a text is
// never tidied: case, blanks, a final ";" or its absence, and the type names
// as the client's releases spelled them all stay as they are.
//
// There are no steps 118 and 119.
#include "maindb/main_catalogue.h"

#include "common/gbk.h"
#include "maindb/main_upgrade.h"
#include "maindb/renumbered_lists.h"
#include "maindb/version.h"

namespace dbupgrade {
namespace {

using namespace failure_format;

// clang-format off
constexpr CatalogueEntry kMainCatalogue[] = {
    // 93: instrument trading status
    Statement(93, kExecuteSqlColonBlank, u8"CREATE TABLE InstrumentStatus(ID INTEGER PRIMARY KEY,ExchangeID varchar(31),ProductID varchar(31),InstrumentStatus integer)"_gbk),

    // 94: option quote lists 123 (calls) and 124 (puts)
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTS values(123,13823727,13099747,'买权',0,116,603,401,-16777216,65535,'Arial',-16,1,0,700,255,6723891,26367,32896,16777215,'Arial',0,0,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTS values(124,13823727,13099747,'卖权',0,116,603,401,-16777216,65535,'Arial',-16,1,0,700,255,6723891,26367,32896,16777215,'Arial',0,0,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'最低价',3289650,6579300,'黑体',20,61,0,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'最高价',3289650,6579300,'黑体',20,61,1,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'涨跌幅',3289650,6579300,'黑体',20,61,2,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'理论价',3289650,6579300,'黑体',20,61,3,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'涨跌',3289650,6579300,'黑体',20,61,4,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'卖量',3289650,6579300,'黑体',20,61,5,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'卖价',3289650,6579300,'黑体',20,61,6,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'买量',3289650,6579300,'黑体',20,61,7,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'买价',3289650,6579300,'黑体',20,61,8,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,123,'最新价',3289650,6579300,'黑体',20,61,9,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'最低价',3289650,6579300,'黑体',20,61,0,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'最高价',3289650,6579300,'黑体',20,61,1,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'涨跌幅',3289650,6579300,'黑体',20,61,2,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'理论价',3289650,6579300,'黑体',20,61,3,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'涨跌',3289650,6579300,'黑体',20,61,4,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'卖量',3289650,6579300,'黑体',20,61,5,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'卖价',3289650,6579300,'黑体',20,61,6,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'买量',3289650,6579300,'黑体',20,61,7,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'买价',3289650,6579300,'黑体',20,61,8,1,1,700,0);"_gbk),
    Statement(94, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,124,'最新价',3289650,6579300,'黑体',20,61,9,1,1,700,0);"_gbk),

    // 95: option fields of instruments
    Statement(95, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENT add productclass integer default 49;"_gbk),
    Statement(95, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENT add UnderlyingInstrID varchar(40) default '';"_gbk),
    Statement(95, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENT add StrikePrice double default 0.0;"_gbk),
    Statement(95, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENT add OptionsType integer default 0;"_gbk),

    // 96: exercise column of the quote list
    Statement(96, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,101,'行权',3289650,6579300,'黑体',20,56,16,1,0,0,0);"_gbk),

    // 97: greeks list 127
    Statement(97, kExecuteLowerSqlColonBlank, u8"insert into lists values(127,13823727,13099747,'delta',0,458,0,456,16777215,0,'Arial',-14,1,0,400,9868950,9868950,9868950,0,16777215,'Arial',0,0,0);"_gbk),
    Statement(97, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,127,'期货价格',3289650,6579300,'黑体',20,56,0,1,0,0,0);"_gbk),
    Statement(97, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,127,'Delta',3289650,6579300,'黑体',20,56,1,1,0,0,0);"_gbk),
    Statement(97, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,127,'Gamma',3289650,6579300,'黑体',20,56,2,1,0,0,0);"_gbk),
    Statement(97, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,127,'Theta',3289650,6579300,'黑体',20,56,3,1,0,0,0);"_gbk),
    Statement(97, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,127,'Vega',3289650,6579300,'黑体',20,56,4,1,0,0,0);"_gbk),

    // 98: fixed and minimum margins
    Statement(98, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTMARGIN add FixMargin double default 0.0;"_gbk),
    Statement(98, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTMARGIN add MinMargin double default 0.0;"_gbk),

    // 99: commission for exercise
    Statement(99, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add StrickRateByMoney double default 0.0;"_gbk),
    Statement(99, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add StrickRateByVol double default 0.0;"_gbk),

    // 100: moneyness columns of the quote list, laid out anew
    Statement(100, kExecuteLowerSqlColonBlank, u8"delete from listcolumns where listid=101 and name='实虚额(相对于昨结算)';"_gbk),
    Statement(100, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'实虚额(相对于昨结算)',3289650,6579300,'黑体',20,100,17,1,0,0,0);"_gbk),
    Statement(100, kExecuteLowerSqlColonBlank, u8"delete from listcolumns where listid=101 and name='实虚额(相对于昨收盘)';"_gbk),
    Statement(100, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'实虚额(相对于昨收盘)',3289650,6579300,'黑体',20,100,18,1,0,0,0);"_gbk),

    // 101: order type: list 114 and trigger orders
    Statement(101, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,114,'委托类型',3289650,6579300,'黑体',20,70,16,1,1,1,0);"_gbk),
    Statement(101, kExecuteSqlDashFullStop, u8"alter table TriggerOrder add ExchangeOrderType integer default 0"_gbk),

    // 102: profit and loss curve pane
    Statement(102, kExecuteSqlDashFullStop, u8"insert into PANESCONFIG values(26,'盈亏曲线',1,0,0,'')"_gbk),

    // 103: combination order and delta panes
    Statement(103, kExecuteSqlDashFullStop, u8"insert into PANESCONFIG values(27,'组合报单',1,0,0,'')"_gbk),
    Statement(103, kExecuteSqlDashFullStop, u8"insert into PANESCONFIG values(28,'DELTA参数',1,0,0,'')"_gbk),

    // 104: option quote pane
    Statement(104, kExecuteSqlDashFullStop, u8"insert into PANESCONFIG values(25,'期权行情',1,0,0,'')"_gbk),

    // 105: underlying multiplier
    Statement(105, kExecuteSqlDashFullStop, u8"alter table INSTRUMENT add undermul double default 1.0"_gbk),

    // 106: volume, open interest and prices on the option lists
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'成交量',3289650,6579300,'黑体',20,100,10,1,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'持仓量',3289650,6579300,'黑体',20,100,11,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'昨结算',3289650,6579300,'黑体',20,100,12,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'开盘价',3289650,6579300,'黑体',20,100,13,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'昨收盘',3289650,6579300,'黑体',20,100,14,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'成交量',3289650,6579300,'黑体',20,100,10,1,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'持仓量',3289650,6579300,'黑体',20,100,11,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'昨结算',3289650,6579300,'黑体',20,100,12,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'开盘价',3289650,6579300,'黑体',20,100,13,0,1,700,0);"_gbk),
    Statement(106, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'昨收盘',3289650,6579300,'黑体',20,100,14,0,1,700,0);"_gbk),

    // 107: limit prices on the option lists
    Statement(107, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'涨停价',3289650,6579300,'黑体',20,100,15,0,1,700,0);"_gbk),
    Statement(107, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,123,'跌停价',3289650,6579300,'黑体',20,100,16,0,1,700,0);"_gbk),
    Statement(107, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'涨停价',3289650,6579300,'黑体',20,100,15,0,1,700,0);"_gbk),
    Statement(107, kExecuteSqlDashFullStop, u8"insert into listcolumns values(NULL,124,'跌停价',3289650,6579300,'黑体',20,100,16,0,1,700,0);"_gbk),

    // 108: sound alerts 5 and 6
    Statement(108, kExecuteSqlDashFullStop, u8"insert into SOUNDTIP values(5,0,'');"_gbk),
    Statement(108, kExecuteSqlDashFullStop, u8"insert into SOUNDTIP values(6,0,'');"_gbk),

    // 109: option pricing model
    Statement(109, kExecuteSqlColonBlank, u8"CREATE TABLE Optionpricingmodel(ID INTEGER PRIMARY KEY,Start integer,ModelName varchar(30),Riskfreeinterestrate float,Yearnumbertype integer,Years integer,Targetpricetype integer,Optionpricetype integer)"_gbk),
    Statement(109, kExecuteSqlDashFullStop, u8"insert into Optionpricingmodel values(0,1,'Black-Scholes模型',5.0,0,365,0,0);"_gbk),

    // 110: exchange holidays
    Statement(110, kExecuteSqlColonBlank, u8"CREATE TABLE Holiday(ID INTEGER PRIMARY KEY,vacations varchar(1024))"_gbk),
    Statement(110, kExecuteSqlDashFullStop, u8"insert into Holiday values(0,'20170102,20170127,20170130-20170202,20170403-20170404,20170501,20170529-20170530,20171002-20171006');"_gbk),

    // 111: position limit periods
    Statement(111, kExecuteSqlColonBlank, u8"CREATE TABLE BigUnilateralTime(ID INTEGER PRIMARY KEY,ExchangeID varchar(31),Day integer,Month integer)"_gbk),
    Statement(111, kExecuteSqlDashFullStop, u8"insert into BigUnilateralTime values(0,'SHFE',5,0);"_gbk),
    Statement(111, kExecuteSqlDashFullStop, u8"insert into BigUnilateralTime values(1,'CFFEX',0,1);"_gbk),

    // 112: break-even price of stop orders
    Statement(112, kExecuteSqlDashFullStop, u8"alter table LOSSPROFITORDER add breakprice double default 0.0;"_gbk),
    Statement(112, kExecuteSqlDashFullStop, u8"alter table LOSSPROFITCONFIG add breakprice double default 0.0;"_gbk),

    // 113: order number and update time on list 117
    Statement(113, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,117,'本地报单编号',3289650,6579300,'黑体',20,108,20,1,0,400,0);"_gbk),
    Statement(113, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,117,'最后更新时间',3289650,6579300,'黑体',20,108,21,1,0,400,0);"_gbk),

    // 114: sound alert 7
    Statement(114, kExecuteSqlDashFullStop, u8"insert into SOUNDTIP values(7,0,'');"_gbk),

    // 115: market value on the quote list
    Statement(115, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'市值',3289650,6579300,'黑体',20,100,19,1,0,0,0);"_gbk),

    // 116: delivery month
    Statement(116, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENT add DeliveryMonth integer default 0;"_gbk),

    // 117: time condition of trigger orders
    Statement(117, kExecuteLowerSqlColonBlank, u8"alter table TriggerOrder add AddTimeCondition integer default 0;"_gbk),

    // 120: product type
    Statement(120, kExecuteLowerSqlColonBlank, u8"alter table PRODUCTCONFIG add type integer default -1;"_gbk),

    // 121: order chasing on list 117
    Statement(121, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,117,'追单',3289650,6579300,'黑体',20,108,22,1,1,400,0);"_gbk),
    Statement(121, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,117,'第一腿平仓量',3289650,6579300,'黑体',20,108,23,1,0,400,0);"_gbk),

    // 122: stale arbitrage positions
    Statement(122, kExecuteLowerSqlColonBlank, u8"delete from arpos;"_gbk),

    // 123: hedge and speculation commission rates
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedOpenLongMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedOpenLongVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedOpenShortMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedOpenShortVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedCloseLongMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedCloseLongVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedCloseShortMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add HedCloseShortVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpOpenLongMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpOpenLongVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpOpenShortMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpOpenShortVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpCloseLongMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpCloseLongVol double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpCloseShortMoney double default 0.0"_gbk),
    Statement(123, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTCOMMISSION add SpCloseShortVol double default 0.0"_gbk),

    // 124: trigger check of stop orders
    Statement(124, kExecuteLowerSqlColonBlank, u8"alter table lossprofitorder add checktriger integer default 0;"_gbk),

    // 125: order quantity mode on list 117
    Statement(125, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,117,'报单数量模式',3289650,6579300,'黑体',20,108,24,1,0,400,0);"_gbk),

    // 126: C/S on list 110
    Statement(126, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,110,'C/S',3289650,6579300,'黑体',20,35,15,1,0,400,0);"_gbk),

    // 127: last price on list 118
    Statement(127, kExecuteLowerSqlColonBlank, u8"insert into LISTCOLUMNS values(NULL,118,'最新价',3289650,6579300,'黑体',20,35,12,1,0,400,0);"_gbk),

    // 128: greeks on the quote list
    Statement(128, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'Delta',3289650,6579300,'黑体',20,100,20,1,0,0,0);"_gbk),
    Statement(128, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'Gamma',3289650,6579300,'黑体',20,100,21,1,0,0,0);"_gbk),
    Statement(128, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'Theta',3289650,6579300,'黑体',20,100,22,1,0,0,0);"_gbk),
    Statement(128, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'Vega',3289650,6579300,'黑体',20,100,23,1,0,0,0);"_gbk),

    // 129: contract name on the quote list
    Statement(129, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,101,'合约名',3289650,6579300,'黑体',20,100,24,1,0,0,0);"_gbk),

    // 130: average price and closing profit on list 112
    Statement(130, kExecuteLowerSqlColon, u8"insert into listcolumns values(NULL,112,'开仓均价',3289650,6579300,'黑体',20,100,11,1,0,0,0);"_gbk),
    Statement(130, kExecuteLowerSqlColon, u8"insert into listcolumns values(NULL,112,'逐笔平盈',3289650,6579300,'黑体',20,100,12,1,0,0,0);"_gbk),

    // 131: underlying price caption on list 127; contract name on eight lists
    Statement(131, kExecuteLowerSqlColonBlank, u8"update listcolumns set name = '标的价格' where listid = 127 and name = '期货价格';"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,111,'合约名',3289650,6579300,'黑体',20,100,7,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,108,'合约名',3289650,6579300,'黑体',20,100,11,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,1000,'合约名',3289650,6579300,'黑体',20,100,16,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,102,'合约名',3289650,6579300,'黑体',20,100,13,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,109,'合约名',3289650,6579300,'黑体',20,100,12,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,114,'合约名',3289650,6579300,'黑体',20,100,17,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,110,'合约名',3289650,6579300,'黑体',20,100,16,1,0,0,0);"_gbk),
    Statement(131, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,112,'合约名',3289650,6579300,'黑体',20,100,13,1,0,0,0);"_gbk),

    // 132: deleted server triggers
    Statement(132, kExecuteSqlColon, u8"create table SerTrigerDel(investor varchar(30),ordersysid varchar(50),tradingday varchar(10) )"_gbk),

    // 133: margin rate factors
    Statement(133, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTMARGIN add rate1 faloat default 1.0"_gbk),
    Statement(133, kExecuteLowerSqlColonBlank, u8"alter table INSTRUMENTMARGIN add rate2 faloat default 1.0"_gbk),

    // 134: trigger type and condition on list 117, placed before the order price
    Statement(134, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,117,'触发类型',3289650,6579300,'黑体',20,100,25,1,0,0,0);"_gbk),
    Statement(134, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,117,'触发条件',3289650,6579300,'黑体',20,100,26,1,0,0,0);"_gbk),
    RenumberingEntry(kList117Renumbering),

    // 135: C/S as the first column of list 109
    RenumberingEntry(kList109Renumbering),

    // 136: default insertion of arbitrage instruments
    Statement(136, kExecuteLowerSqlColonBlank, u8"alter table ArbitrageInstrumentInfo add defaultinsert integer default -1;"_gbk),

    // 137: default order type on list 118
    Statement(137, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,118,'默认委托类型',3289650,6579300,'黑体',20,100,13,1,0,0,0);"_gbk),

    // 138: super price settings
    Statement(138, kExecuteSqlColonBlank, u8"CREATE TABLE SuperPriceInfo(ID INTEGER PRIMARY KEY,ProductName varchar(31),BuySuperprice integer,SellSuperprice integer);"_gbk),

    // 139: order type on list 109; parked order type
    Statement(139, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,109,'委托类型',3289650,6579300,'黑体',20,100,14,1,0,0,0);"_gbk),
    Statement(139, kExecuteLowerSqlColonBlank, u8"alter table PARKEDORDER add ParkedOrderType integer default 0;"_gbk),

    // 140: self-selected instruments
    Statement(140, kExecuteLowerSqlColonBlank, u8"create table InstrumentSelf(id integer primary key,instrument varchar(50),cycletype integer,mins integer);"_gbk),

    // 141: stop order status; order status on list 110
    Statement(141, kExecuteLowerSqlColonBlank, u8"alter table lossprofitorder add status integer default 0;"_gbk),
    Statement(141, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,110,'报单状态',3289650,6579300,'黑体',20,100,17,1,0,0,0);"_gbk),

    // 142: expand column on list 117
    Statement(142, kExecuteLowerSqlColonBlank, u8"insert into listcolumns values(NULL,117,'展开',3289650,6579300,'黑体',20,100,27,1,0,0,0)"_gbk),

    // 143: close-today locks
    Statement(143, kExecuteSqlColonBlank, u8"CREATE TABLE LockCloseToday(ID INTEGER PRIMARY KEY,InstrumentID varchar(31),InstrumentName varchra(31));"_gbk),

    // 144: opening average price captions on list 120
    Statement(144, kExecuteSqlColonBlank, u8"update listcolumns set name = '一开仓均价' where listid=120 and name='一均价';"_gbk),
    Statement(144, kExecuteSqlColonBlank, u8"update listcolumns set name = '二开仓均价' where listid=120 and name='二均价';"_gbk),
};
// clang-format on
static_assert(StepsAscend(kMainCatalogue));

// The layout and reference rows the steps insert, by the columns that tell
// them apart.  A list column is its list and caption (its identifier is
// handed out by the database and its position moves); every other row is
// its first value.
constexpr KeyColumn kFirstColumn[] = {{0, nullptr}};
// The numbers are places in an insert's VALUES list, counted from 0, and the names are the columns
// there. In "values(NULL,123,'最低价',...)" place 1 gives list 123 and place 2 the caption. Both are
// needed, since step 94 puts the same captions on lists 123 and 124. Step 100 deletes two rows and
// inserts them again: they get new identifiers but keep this key. A renaming step changes the key:
// the row step 97 adds to list 127 as '期货价格' goes by '标的价格' after step 131.
constexpr KeyColumn kListColumnKey[] = {{1, "listid"}, {2, "name"}};
// For the tables this catalogue creates itself, in steps 109 to 111, with a first column declared
// as ID INTEGER PRIMARY KEY. Their inserts write the identifier out instead of passing NULL, so it
// can tell rows apart: step 111 gives SHFE the identifier 0 and CFFEX the identifier 1. An insert
// that passed NULL here would leave the database to choose the number, and the key would no longer
// be known from the statement.
constexpr KeyColumn kIdColumn[] = {{0, "ID"}};
// Covers each table that the catalogue's statements insert into; tables that are only created,
// altered or emptied, such as InstrumentStatus or arpos, have no entry. A step that inserts into a
// further table needs one added here. The names are in lower case although the statements write
// both LISTCOLUMNS and listcolumns: SQLite ignores the case of table names, so both mean one table
// and share one entry. With the first value as key, the sound alerts of steps 108 and 114 are told
// apart as 5, 6 and 7.
constexpr KeyedTable kKeyedTables[] = {
    {"lists", kFirstColumn},          {"listcolumns", kListColumnKey, 0},
    {"panesconfig", kFirstColumn},    {"soundtip", kFirstColumn},
    {"optionpricingmodel", kIdColumn}, {"holiday", kIdColumn},
    {"bigunilateraltime", kIdColumn},
};

// Points to the same two objects that the RenumberingEntry lines of steps 134 and 135 use, so the
// description and the steps cannot disagree about a list's order. A step that renumbers another
// list needs its object here as well as in the catalogue. On these lists a column's position may
// differ from the number its insert wrote: step 134 inserts its two columns at 25 and 26 and then
// renumbers list 117, which is why the renumbering must follow the inserts.
constexpr const ListRenumbering* kRenumberedLists[] = {&kList117Renumbering,
                                                      &kList109Renumbering};

// Ties the catalogue to its file, its version table and its row keys. The target version is
// computed from the same array as .catalogue, so the two cannot drift apart. In .version, %d takes
// the version number: for 100 the store text becomes "update verinfo set dbversion=100;", which
// has no WHERE and so sets every row. The query reads two columns, in line with .product_column,
// and .row_with_version fills them by place, so .remake must keep dbversion before productver.
// Designated initialisers have to follow the order in which the struct declares its members.
constexpr DatabaseDescription kMainDatabase{
    .file = "orvexdb.dat",
    .version = {.table = "verinfo",
                .query = "select dbversion,productver from verinfo;",
                .product_column = true,
                .reads_failed_query = true,
                .when_unreadable = kAssumedMainVersion,
                .store = "update verinfo set dbversion=%d;",
                .create = nullptr,
                .first_row = nullptr,
                .remake = "create table verinfo(dbversion integer,"
                          "productver varchar(32));",
                .row_with_version = "insert into verinfo values(%d,'');"},
    .catalogue = kMainCatalogue,
    .resume = ResumeMainUpgrade,
    .target_version = TargetVersionOf(kMainCatalogue),
    .keyed_tables = kKeyedTables,
    .renumbered = {.table = "listcolumns",
                   .list_column = "listid",
                   .name_column = "name",
                   .position_column = "idx",
                   .lists = kRenumberedLists},
};

}  // namespace

// The only way to the description from outside, as the object itself sits in an unnamed namespace.
// It is constexpr and has static storage, so the reference stays valid for the whole run, needs no
// freeing and can be used even while other files' globals are still being initialised.
const DatabaseDescription& MainDatabase() { return kMainDatabase; }

}  // namespace dbupgrade
