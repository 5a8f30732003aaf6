-- Run by db/load.sh at every load, after the migrations, in one transaction:
-- what belongs to the cluster and the database rather than to the schema's
-- version (a restored dump has neither the role nor the database setting),
-- the current rights of kolva_user (grants.sql revokes first, so the rights
-- are always exactly these) and the clean-up of gone sessions' rows.
\set ON_ERROR_STOP on
set client_min_messages = warning;

begin;
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'kolva_user') then
        create role kolva_user nologin;
    end if;
end $$;
do $$
begin
    execute format('alter database %I set datestyle to %L', current_database(), 'ISO, DMY');
exception when insufficient_privilege then
    raise notice 'sem privilégio para ajustar DateStyle do banco %', current_database();
end $$;
\ir grants.sql
do $$ begin perform kolva.limpa_sessoes_encerradas(); end $$;
commit;
