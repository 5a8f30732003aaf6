-- Schema kolva_fis: companies and branches, accounting accounts, the
-- inconsistencies the on-line accounting reports.

create schema if not exists kolva_fis;

create table if not exists kolva_fis.empresa (
    codigo_empresa integer not null,
    constraint pk_empresa primary key (codigo_empresa)
);
alter table kolva_fis.empresa
    add column if not exists razao_social  varchar(150) not null default '',
    add column if not exists nome_fantasia varchar(100),
    add column if not exists cnpj          varchar(18),
    add column if not exists logotipo      bytea,
    add column if not exists ativo         numeric(1) not null default 1;

-- A row says codigo_empresa_filial is a branch of codigo_empresa (the head
-- company); a branch uses the head company's accounts and warehouses.
create table if not exists kolva_fis.filial (
    codigo_empresa        integer not null,
    codigo_empresa_filial integer not null,
    constraint pk_filial primary key (codigo_empresa, codigo_empresa_filial)
);
call kolva.ddl_constraint('kolva_fis.filial', 'fk_filial_empresa',
       'foreign key (codigo_empresa) references kolva_fis.empresa (codigo_empresa)');
call kolva.ddl_constraint('kolva_fis.filial', 'fk_filial_empresa_filial',
       'foreign key (codigo_empresa_filial) references kolva_fis.empresa (codigo_empresa)');
create index if not exists ix_filial_filial on kolva_fis.filial (codigo_empresa_filial);

------------------------------------------------------------------------------
-- Chart of accounts. conta is the account number; a commitment
-- (kolva_ger.empenho) with the same code names the account in items.
create table if not exists kolva_fis.conta_contabil (
    codigo_conta_contabil bigint not null,
    constraint pk_conta_contabil primary key (codigo_conta_contabil)
);
alter table kolva_fis.conta_contabil
    add column if not exists codigo_empresa            integer not null,
    add column if not exists conta                     bigint  not null,
    add column if not exists descricao                 varchar(150) not null default '',
    add column if not exists codigo_conta_contabil_pai bigint,
    add column if not exists nivel                     smallint,
    add column if not exists possui_centro_custo       numeric(1) not null default 0,
    add column if not exists visivel_financeiro        numeric(1) not null default 1,
    add column if not exists ativo                     numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_fis.conta_contabil', 'fk_conta_contabil_empresa',
       'foreign key (codigo_empresa) references kolva_fis.empresa (codigo_empresa)');
call kolva.ddl_constraint('kolva_fis.conta_contabil', 'fk_conta_contabil_pai',
       'foreign key (codigo_conta_contabil_pai) references kolva_fis.conta_contabil (codigo_conta_contabil)');
create unique index if not exists ux_conta_contabil_empresa_conta on kolva_fis.conta_contabil (codigo_empresa, conta);
create index if not exists ix_conta_contabil_conta on kolva_fis.conta_contabil (conta);
create index if not exists ix_conta_contabil_pai on kolva_fis.conta_contabil (codigo_conta_contabil_pai);

-- Cost objects an account accepts (FK to kolva_ger.objeto_custo is added there).
create table if not exists kolva_fis.conta_contabil_objeto_custo (
    codigo_conta_contabil bigint not null,
    codigo_objeto_custo   bigint not null,
    constraint pk_conta_contabil_objeto_custo primary key (codigo_conta_contabil, codigo_objeto_custo)
);
call kolva.ddl_constraint('kolva_fis.conta_contabil_objeto_custo', 'fk_conta_contabil_objeto_custo_conta',
       'foreign key (codigo_conta_contabil) references kolva_fis.conta_contabil (codigo_conta_contabil)');
create index if not exists ix_conta_contabil_objeto_custo_objeto on kolva_fis.conta_contabil_objeto_custo (codigo_objeto_custo);

-- 0 for a last-level account, otherwise the number of child accounts.
create or replace function kolva_fis.pkg_conta_contabil_possui_filhos(p_codigo_conta_contabil numeric)
returns numeric language sql stable as $$
    select count(*)::numeric
      from kolva_fis.conta_contabil c
     where c.codigo_conta_contabil_pai = p_codigo_conta_contabil
$$;

------------------------------------------------------------------------------
-- Accounting inconsistencies.
--
-- The on-line accounting calls pkg_inconsistencia_contabil_registra for each
-- problem it finds (staging rows of its own session), then raises an error
-- whose text carries CTB_ONLINE. The module then calls grava, which copies
-- the staging rows into inconsistencia_contabilizacao; afterwards zera and a
-- plain delete clear both. The staging rows must be written in a step that is
-- committed (or outside the transaction that fails): a rolled-back
-- transaction takes its rows with it.
--
-- Both tables are tagged with the session (pid + backend start) and the
-- module sees only its own session's rows through the view, so the module's
-- "delete every row" never touches another station's list.
create table if not exists kolva_fis.inconsistencia_contabil_pendente (
    id_inconsistencia_pendente bigint generated always as identity,
    constraint pk_inconsistencia_contabil_pendente primary key (id_inconsistencia_pendente)
);
alter table kolva_fis.inconsistencia_contabil_pendente
    add column if not exists pid            integer not null default pg_backend_pid(),
    add column if not exists inicio_sessao  timestamptz default kolva.sessao_inicio(),
    add column if not exists codigo_empresa integer,
    add column if not exists data           timestamp(0) without time zone,
    add column if not exists chave          numeric,
    add column if not exists especie        varchar(10),
    add column if not exists documento      varchar(60),
    add column if not exists descricao_erro text,
    add column if not exists data_registro  timestamp(0) without time zone not null default localtimestamp(0);
create index if not exists ix_inconsistencia_contabil_pendente_pid on kolva_fis.inconsistencia_contabil_pendente (pid);

create table if not exists kolva_fis.inconsistencia_contabilizacao_dados (
    id_inconsistencia_contabilizacao bigint generated always as identity,
    constraint pk_inconsistencia_contabilizacao_dados primary key (id_inconsistencia_contabilizacao)
);
alter table kolva_fis.inconsistencia_contabilizacao_dados
    add column if not exists pid            integer not null default pg_backend_pid(),
    add column if not exists inicio_sessao  timestamptz default kolva.sessao_inicio(),
    add column if not exists codigo_empresa integer,
    add column if not exists data           timestamp(0) without time zone,
    add column if not exists chave          numeric,
    add column if not exists especie        varchar(10),
    add column if not exists documento      varchar(60),
    add column if not exists descricao_erro text,
    add column if not exists usuario        varchar(63) default session_user;
create index if not exists ix_inconsistencia_contabilizacao_dados_pid on kolva_fis.inconsistencia_contabilizacao_dados (pid);

-- A security barrier, as kolva.kolva_session: no condition of the caller's
-- sees another session's rows.
create or replace view kolva_fis.inconsistencia_contabilizacao with (security_barrier) as
    select i.codigo_empresa, i.data, i.chave, i.especie, i.documento, i.descricao_erro
      from kolva_fis.inconsistencia_contabilizacao_dados i
     where i.pid = pg_backend_pid()
       and i.inicio_sessao is not distinct from kolva.sessao_inicio();

create or replace function kolva_fis.pkg_inconsistencia_contabil_registra(
    p_codigo_empresa numeric, p_data timestamp without time zone, p_chave numeric,
    p_especie text, p_documento text, p_descricao_erro text)
returns void language sql security definer
set search_path = pg_catalog, public as $$
    insert into kolva_fis.inconsistencia_contabil_pendente
           (codigo_empresa, data, chave, especie, documento, descricao_erro)
    values (p_codigo_empresa, p_data, p_chave, p_especie, p_documento, p_descricao_erro);
$$;

create or replace function kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()
returns void language plpgsql security definer
set search_path = pg_catalog, public as $$
declare
    v_inicio timestamptz := kolva.sessao_inicio();
begin
    -- Called again for the same failure: the list is rebuilt, not doubled.
    delete from kolva_fis.inconsistencia_contabilizacao_dados d
     where d.pid = pg_backend_pid() and d.inicio_sessao is not distinct from v_inicio;
    insert into kolva_fis.inconsistencia_contabilizacao_dados
           (codigo_empresa, data, chave, especie, documento, descricao_erro)
    select p.codigo_empresa, p.data, p.chave, p.especie, p.documento, p.descricao_erro
      from kolva_fis.inconsistencia_contabil_pendente p
     where p.pid = pg_backend_pid() and p.inicio_sessao is not distinct from v_inicio
     order by p.id_inconsistencia_pendente;
end $$;

create or replace function kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()
returns void language plpgsql security definer
set search_path = pg_catalog, public as $$
declare
    v_inicio timestamptz := kolva.sessao_inicio();
begin
    delete from kolva_fis.inconsistencia_contabil_pendente p
     where p.pid = pg_backend_pid() and p.inicio_sessao is not distinct from v_inicio;
    delete from kolva_fis.inconsistencia_contabilizacao_dados d
     where d.pid = pg_backend_pid() and d.inicio_sessao is not distinct from v_inicio;
end $$;
