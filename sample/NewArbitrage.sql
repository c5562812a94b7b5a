-- The arbitrage database of a client whose release never kept a version
-- table in it: arbitrage orders and their legs only.  Kept in UTF-8; its
-- texts are stored as GBK bytes when the sample is built.
BEGIN;

CREATE TABLE arorder(arid integer PRIMARY KEY,instrument1 varchar(30),instrument2 varchar(30),direction integer,vol integer,price double,status integer,date integer);
INSERT INTO arorder VALUES(1,'cu2702','cu2703',0,2,-120.0,1,20261215);
INSERT INTO arorder VALUES(2,'m2705','m2709',1,5,35.0,0,20261216);

CREATE TABLE ArLegOrder(arid integer,nLeg integer,instrument varchar(30),direction integer,price double,vol integer,status integer);
INSERT INTO ArLegOrder VALUES(1,1,'cu2702',0,68500.0,2,1);
INSERT INTO ArLegOrder VALUES(1,2,'cu2703',1,68620.0,2,1);
INSERT INTO ArLegOrder VALUES(2,1,'m2705',1,3010.0,5,0);

COMMIT;
