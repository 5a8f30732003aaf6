-- Objects outside the application schemas: the one-row DUAL table the
-- statements select from, the trigram and unaccent extensions and the application role.

create extension if not exists pg_trgm;
-- Searches by name ignore accents ("camara" finds "CÂMARA"); see kolva.f_unaccent.
create extension if not exists unaccent;

-- DUAL keeps "select ... from dual" statements as they are written.
create table if not exists public.dual (
    dummy varchar(1) not null default 'X',
    constraint pk_dual primary key (dummy),
    constraint ck_dual_uma_linha check (dummy = 'X')
);
insert into public.dual (dummy) values ('X') on conflict do nothing;

-- Role every user of the application belongs to; logins are granted it.
-- Its rights are in grants.sql.
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'kolva_user') then
        create role kolva_user nologin;
    end if;
end $$;

-- Dates travel as text in dd/mm/yyyy; every session of this database reads
-- them day-first, also the host's sessions that never call set_nls_parameters.
do $$
begin
    execute format('alter database %I set datestyle to %L', current_database(), 'ISO, DMY');
exception when insufficient_privilege then
    raise notice 'sem privilégio para ajustar DateStyle do banco %', current_database();
end $$;
