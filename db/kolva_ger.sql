-- Schema kolva_ger: cost objects, who may charge them, commitments.

create schema if not exists kolva_ger;

create table if not exists kolva_ger.objeto_custo (
    codigo_objeto_custo bigint not null,
    constraint pk_objeto_custo primary key (codigo_objeto_custo)
);
alter table kolva_ger.objeto_custo
    add column if not exists descricao      varchar(150) not null default '',
    add column if not exists codigo_empresa integer,
    add column if not exists ativo          numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_ger.objeto_custo', 'fk_objeto_custo_empresa',
     'foreign key (codigo_empresa) references kolva_fis.empresa (codigo_empresa)');
-- The lookups' word searches, accents and case ignored (kolva.f_unaccent).
drop index if exists kolva_ger.ix_objeto_custo_descricao_trgm;
create index if not exists ix_objeto_custo_descricao_sem_acento_trgm on kolva_ger.objeto_custo
    using gin (kolva.f_unaccent(lower(descricao)) gin_trgm_ops);

create table if not exists kolva_ger.objeto_custo_funcionario (
    codigo_objeto_custo bigint  not null,
    codigo_funcionario  integer not null,
    constraint pk_objeto_custo_funcionario primary key (codigo_objeto_custo, codigo_funcionario)
);
call kolva.ddl_constraint('kolva_ger.objeto_custo_funcionario', 'fk_objeto_custo_funcionario_objeto',
     'foreign key (codigo_objeto_custo) references kolva_ger.objeto_custo (codigo_objeto_custo)');
call kolva.ddl_constraint('kolva_ger.objeto_custo_funcionario', 'fk_objeto_custo_funcionario_funcionario',
     'foreign key (codigo_funcionario) references kolva_rh.funcionario (codigo_funcionario)');
create index if not exists ix_objeto_custo_funcionario_funcionario on kolva_ger.objeto_custo_funcionario (codigo_funcionario);

call kolva.ddl_constraint('kolva_fis.conta_contabil_objeto_custo', 'fk_conta_contabil_objeto_custo_objeto',
     'foreign key (codigo_objeto_custo) references kolva_ger.objeto_custo (codigo_objeto_custo)');

-- Commitments: an item names its accounting account by the commitment whose
-- code equals the account number (kolva_fis.conta_contabil.conta).
create table if not exists kolva_ger.empenho (
    codigo_empenho bigint not null,
    constraint pk_empenho primary key (codigo_empenho)
);
alter table kolva_ger.empenho
    add column if not exists descricao               varchar(150) not null default '',
    add column if not exists ativo                   numeric(1) not null default 1,
    add column if not exists tipo_empenho_financeiro numeric(1) not null default 1;
-- The lookups' word searches, accents and case ignored (kolva.f_unaccent).
drop index if exists kolva_ger.ix_empenho_descricao_trgm;
create index if not exists ix_empenho_descricao_sem_acento_trgm on kolva_ger.empenho
    using gin (kolva.f_unaccent(lower(descricao)) gin_trgm_ops);
