-- The schema's version: one row per step applied to this database. Version 0 is
-- the first release's schema (install.sql; nome names its commit), each later
-- version the migration db/migrations/NNNN_name.sql of that number, applied once
-- and recorded with its SHA-256 in the same transaction. The module reads
-- max(versao) at start and refuses a schema it does not know.
--   psql -v baseline=COMMIT -f schema_versao.sql   (db/load.sh runs it)
create table if not exists kolva.schema_versao (
    versao       integer     not null,
    nome         text        not null,
    sha256       text,
    aplicada_em  timestamptz not null default now(),
    aplicada_por text        not null default session_user,
    constraint pk_schema_versao primary key (versao),
    constraint ck_schema_versao_versao check (versao >= 0)
);
insert into kolva.schema_versao (versao, nome) values (0, 'primeira versão ' || :'baseline')
on conflict do nothing;
